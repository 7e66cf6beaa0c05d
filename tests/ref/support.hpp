#pragma once

#include <string>
#include <vector>

#include "ref/entry.hpp"
#include "ref/packed_buffer.hpp"

namespace zev::ref::testing {

// A 40-digit id made of one repeated digit.
inline std::string id40(char digit) {
    return std::string(40, digit);
}

// A packed-refs line for `name` pointing at `id40(digit)`.
inline std::string record(char digit, const std::string& name) {
    return id40(digit) + " " + name + "\n";
}

inline constexpr const char* kSortedHeader = "# pack-refs with: peeled fully-peeled sorted \n";

// Every record (or error text) of an iteration as "name target[ ^peeled]"
// lines, errors as "error: <one-line chain>".
inline std::vector<std::string> drain(PackedIter iter) {
    std::vector<std::string> out;
    while (auto item = iter.next()) {
        if (!*item) {
            out.push_back("error: " + item->error().one_line());
            continue;
        }
        std::string line = std::string((*item)->name) + " " + std::string((*item)->target);
        if ((*item)->peeled) {
            line += " ^" + std::string(*(*item)->peeled);
        }
        out.push_back(line);
    }
    return out;
}

} // namespace zev::ref::testing

#include <filesystem>

#include "support/files.hpp"

namespace zev::ref::testing {

// Writes `content` to `root`/`relative`, making the directories on the way.
inline void put(const std::string& root, const std::string& relative, const std::string& content) {
    std::filesystem::path file = std::filesystem::path(root) / relative;
    std::filesystem::create_directories(file.parent_path());
    zev::testing::write_file(file.string(), content);
}

// A minimal Git directory layout at `dir`.
inline void make_git_dir(const std::string& dir) {
    std::filesystem::create_directories(std::filesystem::path(dir) / "refs" / "heads");
    std::filesystem::create_directories(std::filesystem::path(dir) / "objects");
    put(dir, "HEAD", "ref: refs/heads/main\n");
}

// The target of an entry as text: the id's digits or "-> name".
inline std::string target_text(const RefEntry& entry) {
    if (const auto* id = entry.id()) {
        return id->to_hex();
    }
    return "-> " + *entry.symbolic_target();
}

} // namespace zev::ref::testing
