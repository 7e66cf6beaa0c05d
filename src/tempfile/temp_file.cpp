#include "tempfile/temp_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "tempfile/random_name.hpp"
#include "utils/fd.hpp"

namespace zev::tempfile {

Result<TempFile> TempFile::create(std::string_view dir, std::string_view prefix) {
    auto path = create_with_random_name(dir, prefix, "file", [](const std::string& p) {
        utils::OwnedFd fd(
            ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        return fd ? 0 : errno;
    });
    if (!path) {
        return std::unexpected(std::move(path.error()));
    }
    return TempFile(std::move(*path));
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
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
