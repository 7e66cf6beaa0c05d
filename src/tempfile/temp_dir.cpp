/*
 * Ties a randomly named directory to an object's lifetime. An empty path_ means nothing is owned,
 * which makes remove harmless to repeat and after a move.
 */
#include "tempfile/temp_dir.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "error/result.hpp"
#include "tempfile/random_name.hpp"

namespace zev::tempfile {

Result<TempDir> TempDir::create(std::string_view parent, std::string_view prefix) {
    auto path = create_with_random_name(parent, prefix, "directory", [](const std::string& p) {
        // An EEXIST returned here makes the caller draw another name; other errors end the
        // attempt.
        return ::mkdir(p.c_str(), 0700) == 0 ? 0 : errno;
    });
    if (!path) {
        return take_error(path);
    }
    return TempDir(std::move(*path));
}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::move(other.path_);
        // A moved-from string has unspecified contents, so without this both objects could delete
        // the directory.
        other.path_.clear();
    }
    return *this;
}

TempDir::~TempDir() {
    remove();
}

void TempDir::remove() {
    if (path_.empty()) {
        return;
    }
    // remove_all deletes symbolic links themselves and never descends through them.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
}

} // namespace zev::tempfile
