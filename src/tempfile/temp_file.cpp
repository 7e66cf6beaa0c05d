/*
 * Creates an empty, randomly named file and unlinks it when its owner goes. Both create overloads
 * share create_empty_file and keep just the path, so users open the file themselves.
 */
#include "tempfile/temp_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "error/result.hpp"
#include "tempfile/random_name.hpp"
#include "utils/fd.hpp"

namespace zev::tempfile {

namespace {

int create_empty_file(const std::string& path) {
    // O_EXCL makes the existence check and the creation one step, so an existing file is never
    // reused.
    utils::OwnedFd fd(
        ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    return fd ? 0 : errno;
}

} // namespace

Result<TempFile> TempFile::create(std::string_view dir, std::string_view prefix) {
    auto path = create_with_random_name(dir, prefix, "file", create_empty_file);
    if (!path) {
        return take_error(path);
    }
    return TempFile(std::move(*path));
}

// Draws names from the caller's generator and passes on the bare I/O error, dropping the path that
// failed.
error::IoResult<TempFile> TempFile::create(std::string_view dir, std::string_view prefix,
                                           utils::WyRand& rng) {
    auto path = create_random_entry(dir, prefix, rng, create_empty_file);
    if (!path) {
        return std::unexpected(std::move(path.error().error));
    }
    return TempFile(std::move(*path));
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        // The file held so far is unlinked before its path is overwritten.
        remove();
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

TempFile::~TempFile() {
    remove();
}

void TempFile::remove() {
    if (!path_.empty()) {
        ::unlink(path_.c_str());
        path_.clear();
    }
}

} // namespace zev::tempfile
