/*
 * Reads a whole configuration file into the caller's buffer, and reports a missing or too large
 * file as a status rather than a failure. The file is opened first and judged by `fstat` on the
 * descriptor, so the type checked is that of the very file that is read. Regular files and the
 * null device are accepted. The reported size is a first guess, and the read loop goes on until
 * end of file. The buffer holds content only after `Status::Read`; the other outcomes leave it
 * empty.
 */
#include "config/source/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "config/parse/span.hpp"
#include "error/io_error.hpp"
#include "path/os_path.hpp"
#include "utils/fd.hpp"

namespace zev::config {

namespace {

using error::IoError;
using error::IoErrorKind;
using Stage = FileReadFailure::Stage;

constexpr std::uint64_t kNullDeviceMajor = 1;
constexpr std::uint64_t kNullDeviceMinor = 3;
// The first read of a file that reports no size (a null device) or grows.
constexpr std::uint64_t kMinimumReadSize = 4096;

std::unexpected<FileReadFailure> failure(Stage stage, IoError io, std::source_location loc) {
    return std::unexpected(FileReadFailure{stage, error::Error::from_io_error(std::move(io), loc)});
}

// The device numbers are compared, not the path, so a link or another node for the null device is
// accepted too.
bool is_null_device(const struct stat& status) {
    return S_ISCHR(status.st_mode) && ::major(status.st_rdev) == kNullDeviceMajor &&
           ::minor(status.st_rdev) == kNullDeviceMinor;
}

// Why a file of this type is not read, or null for a readable one.
const char* refusal(const struct stat& status) {
    // The null device has to pass here, since the character device test below would refuse it.
    if (S_ISREG(status.st_mode) || is_null_device(status)) {
        return nullptr;
    }
    if (S_ISDIR(status.st_mode)) {
        return "is a directory, not a regular file";
    }
    if (S_ISFIFO(status.st_mode)) {
        return "is a named pipe, not a regular file";
    }
    if (S_ISCHR(status.st_mode)) {
        return "is a character device, not a regular file";
    }
    if (S_ISBLK(status.st_mode)) {
        return "is a block device, not a regular file";
    }
    if (S_ISSOCK(status.st_mode)) {
        return "is a socket, not a regular file";
    }
    return "is not a regular file";
}

} // namespace

std::expected<FileRead, FileReadFailure>
read_config_file(std::string_view path, std::string& buffer, std::source_location loc) {
    // Cleared before the first check, so that an early return does not leave the previous file's
    // bytes behind.
    buffer.clear();
    if (auto checked = path::check_os_path(path, loc); !checked) {
        return std::unexpected(FileReadFailure{Stage::Open, std::move(checked.error())});
    }
    // A `string_view` need not end in a null character, which `::open` requires.
    std::string owned(path);
    // Non-blocking, so that opening a named pipe without a writer returns
    // at once instead of waiting for one.
    utils::OwnedFd fd(::open(owned.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) {
        // Saved at once, because later calls may overwrite `errno`.
        int code = errno;
        // `ENOTDIR` means that a parent in the path is not a directory, so no file can lie there
        // either.
        if (code == ENOENT || code == ENOTDIR) {
            return FileRead{FileRead::Status::Missing, 0};
        }
        return failure(Stage::Open, IoError::from_errno(code), loc);
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        return failure(Stage::Open, IoError::last_os_error(), loc);
    }
    if (const char* why = refusal(status)) {
        IoErrorKind kind =
            S_ISDIR(status.st_mode) ? IoErrorKind::IsADirectory : IoErrorKind::InvalidInput;
        return failure(Stage::Open, IoError::with_message(kind, why), loc);
    }
    // Negative sizes become 0 before the cast, which would otherwise turn them into huge unsigned
    // values.
    const auto reported = static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0));
    if (reported > parse::kSpanLimit) {
        return FileRead{FileRead::Status::TooLarge, reported};
    }

    // One byte more than reported, so that the end of an unchanged file is
    // seen without growing the buffer.
    constexpr std::uint64_t kMostKept = parse::kSpanLimit + 1;
    std::uint64_t filled = 0;
    try {
        // A size of 100 gives 4096 bytes. A size of 10000 gives 10001: once 10000 are read one
        // byte is free, and the next read returns 0 and ends the loop.
        buffer.resize(std::max(reported + 1, kMinimumReadSize));
        for (;;) {
            if (filled == buffer.size()) {
                // `kMostKept` is one byte above the limit, so a buffer filled that far proves the
                // file too large. The size returned is then the count read so far, not the file's
                // full size.
                if (filled >= kMostKept) {
                    buffer.clear();
                    return FileRead{FileRead::Status::TooLarge, filled};
                }
                // Doubling keeps the number of reads low for a growing file; the cap stops the
                // buffer just past the limit.
                buffer.resize(std::min<std::uint64_t>(filled * 2, kMostKept));
            }
            ssize_t got = ::read(fd.get(), buffer.data() + filled, buffer.size() - filled);
            if (got < 0) {
                // A signal interrupted the read before any data arrived, so the same read is
                // repeated.
                if (errno == EINTR) {
                    continue;
                }
                int code = errno;
                buffer.clear();
                return failure(Stage::Read, IoError::from_errno(code), loc);
            }
            if (got == 0) {
                break;
            }
            filled += static_cast<std::uint64_t>(got);
        }
    } catch (const std::bad_alloc&) {
        // Either `resize` can run out of memory; this becomes an ordinary read failure, so the
        // exception does not reach the caller.
        buffer.clear();
        return failure(Stage::Read, IoError(IoErrorKind::OutOfMemory), loc);
    }
    // Cuts off the unused tail, which `resize` had filled with null characters.
    buffer.resize(filled);
    return FileRead{FileRead::Status::Read, filled};
}

} // namespace zev::config
