/*
 * Small file helpers for tests: whole-file reads and writes in binary mode, directory creation and
 * path resolution, built on the standard streams and std::filesystem.
 */
#include "support/files.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zev::testing {

void write_file(const std::string& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing before the test flushes the buffer, so a late write failure also sets the stream
    // state and throws.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void make_dirs(const std::string& path) {
    std::filesystem::create_directories(path);
}

std::string real_path(const std::string& path) {
    return std::filesystem::canonical(path).string();
}

std::string absolute_real_path(const std::string& base, const std::string& path) {
    // An absolute `path` replaces `base`: "/a" and "/b" give "/b".
    std::filesystem::path joined = std::filesystem::path(base) / path;
    return std::filesystem::weakly_canonical(joined).string();
}

} // namespace zev::testing
