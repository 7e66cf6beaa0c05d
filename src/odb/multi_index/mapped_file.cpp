/*
 * Maps a regular file into memory read-only and gives the mapping back when its owner goes. `open`
 * checks the descriptor, then records address and length in a `MappedFile`, and from then on one
 * object owns the pair: moves hand it over and leave the source empty, and `release`, run by the
 * destructor and by move assignment, unmaps it.
 */
#include "odb/multi_index/mapped_file.hpp"

#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "bstr/utf8.hpp"
#include "utils/fd.hpp"

namespace zev::odb::multi_index {

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    // Without this test a self-move would unmap the file and leave the object empty.
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

MappedFile::~MappedFile() {
    release();
}

void MappedFile::release() {
    if (data_ != nullptr) {
        ::munmap(const_cast<std::uint8_t*>(data_), size_);
        data_ = nullptr;
        size_ = 0;
    }
}

error::IoResult<MappedFile> MappedFile::open(const std::string& path) {
    // Non-blocking, so that a FIFO fails at the map instead of waiting for a
    // writer.
    utils::OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        return std::unexpected(error::IoError::last_os_error());
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return std::unexpected(error::IoError::last_os_error());
    }
    if (!S_ISREG(st.st_mode)) {
        return std::unexpected(error::IoError::with_text(
            error::IoErrorKind::InvalidInput,
            fmt::format("Refusing to map \"{}\" as it is not a regular file",
                        bstr::to_lossy_utf8(path))));
    }
    MappedFile file;
    // mmap refuses a length of 0, so an empty file returns early with a null pointer, which
    // `release` skips.
    if (st.st_size <= 0) {
        return file;
    }
    auto size = static_cast<std::size_t>(st.st_size);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (data == MAP_FAILED) {
        return std::unexpected(error::IoError::last_os_error());
    }
    // Address and length are set together, and only after success, as munmap needs both.
    file.data_ = static_cast<const std::uint8_t*>(data);
    file.size_ = size;
    return file;
}

} // namespace zev::odb::multi_index
