/*
 * Wraps stat and lstat in one template that checks the path, makes the given call and turns a
 * failure into an error value.
 */
#include "discover/metadata.hpp"

namespace zev::discover {

namespace {

template <class StatCall>
error::IoResult<struct stat> query(const std::string& path, StatCall call) {
    // c_str() would be read only up to the NUL, so a shorter, different path would be queried.
    if (path.find('\0') != std::string::npos) {
        return std::unexpected(error::IoError::with_message(error::IoErrorKind::InvalidInput,
                                                            "path contains a NUL byte"));
    }
    struct stat st {};
    if (call(path.c_str(), &st) != 0) {
        return std::unexpected(error::IoError::last_os_error());
    }
    return st;
}

} // namespace

error::IoResult<struct stat> metadata(const std::string& path) {
    return query(path, [](const char* p, struct stat* st) { return ::stat(p, st); });
}

error::IoResult<struct stat> symlink_metadata(const std::string& path) {
    return query(path, [](const char* p, struct stat* st) { return ::lstat(p, st); });
}

bool is_directory(const std::string& path) {
    auto st = metadata(path);
    return st && S_ISDIR(st->st_mode);
}

bool exists(const std::string& path) {
    // Every failure reads as absent, including a dangling symbolic link or a denied lookup.
    return metadata(path).has_value();
}

} // namespace zev::discover
