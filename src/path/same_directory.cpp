/*
 * Looks both paths up with stat and compares the results. A path that is empty, holds a NUL,
 * cannot be queried or is no directory makes the answer false, even when both strings are equal.
 */
#include "path/same_directory.hpp"

#include <sys/stat.h>

#include <optional>

namespace zev::path {

namespace {

std::optional<struct stat> directory_status(const std::string& path) {
    struct stat st {};
    if (path.empty() || path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
        return std::nullopt;
    }
    return st;
}

} // namespace

bool same_directory(const std::string& a, const std::string& b) {
    auto left = directory_status(a);
    auto right = directory_status(b);
    return left && right && left->st_dev == right->st_dev && left->st_ino == right->st_ino;
}

} // namespace zev::path
