/*
 * Creates a uniquely named directory and ties its removal to the owning object. A move empties the
 * source's path, and removal skips an empty path, so one object at a time deletes a given
 * directory. Removal first restores the owner's permissions from the top down and then deletes the
 * tree, ignoring errors because it runs in destructors.
 */
#include "support/temp_dir.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "support/files.hpp"

namespace zev::testing {
namespace {

namespace fs = std::filesystem;

std::string make_unique_directory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zev-test-XXXXXX";
    // `mkdtemp` replaces the X's in place, so after success `pattern` holds the real name.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary directory " + pattern + ": " +
                                 std::strerror(errno));
    }
    return fs::canonical(pattern).string();
}

// Gives the owner every permission on `dir` and on each directory below it
// (symbolic links are not followed), so that nothing stops the removal.
void open_up(const fs::path& dir) noexcept {
    std::error_code ignored;
    // Must come before the listing: a directory without read permission could not be opened to
    // reach its children.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::directory_iterator entry(dir, ignored);
    for (; !ignored && entry != fs::directory_iterator(); entry.increment(ignored)) {
        std::error_code status_error;
        // Looks at the entry itself. Following a link here would change permissions outside the
        // tree.
        if (entry->symlink_status(status_error).type() == fs::file_type::directory) {
            open_up(entry->path());
        }
    }
}

void remove_tree(const std::string& path) noexcept {
    if (path.empty()) {
        return;
    }
    open_up(path);
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

} // namespace

TempDir::TempDir() : path_(make_unique_directory()) {}

TempDir::~TempDir() {
    remove_tree(path_);
}

TempDir::TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
    // Without this check, a self-move would delete the directory the object still owns.
    if (this != &other) {
        remove_tree(path_);
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

std::string TempDir::operator/(std::string_view relative) const {
    return path_ + "/" + std::string(relative);
}

std::string TempDir::write(std::string_view relative, std::string_view bytes) const {
    std::string file = *this / relative;
    make_dirs(fs::path(file).parent_path().string());
    write_file(file, bytes);
    return file;
}

} // namespace zev::testing
