/*
 * Reads regular files, whole or just the head, under a byte limit, and provides descriptor loops
 * that carry on after interrupted and short calls. Reads by path go through open_regular_file,
 * which checks the file type before and after opening, and then read_capped, which takes at most
 * limit + 1 bytes: the extra byte shows that the content exceeds the limit. Failures come back as
 * IoError values.
 */
#include "utils/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <fmt/format.h>

#include "bstr/utf8.hpp"
#include "error/result.hpp"
#include "utils/fd.hpp"

namespace zev::utils {

namespace {

using error::IoError;
using error::IoErrorKind;

error::IoResult<void> require_regular(const std::string& path, mode_t mode) {
    if (S_ISREG(mode)) {
        return {};
    }
    if (S_ISDIR(mode)) {
        return std::unexpected(IoError::from_errno(EISDIR));
    }
    return std::unexpected(
        IoError::with_text(IoErrorKind::InvalidInput,
                           fmt::format("Refusing to read \"{}\" as it is not a regular file",
                                       bstr::to_lossy_utf8(path))));
}

// Reads to the end of input, at most `cap` bytes, starting with room for
// `expected` bytes plus one so that a file of known size needs no regrowth.
error::IoResult<std::string> read_capped(int fd, std::size_t cap, std::size_t expected) {
    constexpr std::size_t kFirstChunk = 4096;
    std::string content;
    std::size_t used = 0;
    // At least 4096 bytes but never above the cap: expected 10000 gives 10001 under a large cap,
    // and expected 0 with a cap of 100 gives 100. The spare byte lets the first read come up short
    // and so prove the end.
    std::size_t first = std::min(cap, std::max(kFirstChunk, expected + 1));
    while (used < cap) {
        if (used == content.size()) {
            // Later rounds double the buffer up to the cap, as in 4096, 8192, 10000 for a cap of
            // 10000. The first round needs its own size, since doubling zero would never grow.
            content.resize(used == 0 ? first : std::min(cap, used * 2));
        }
        auto got = read_until_full(fd, std::span(content.data() + used, content.size() - used));
        if (!got) {
            return take_error(got);
        }
        used += *got;
        // read_until_full stops short only at the end of input, so unfilled room means there is
        // nothing more to read.
        if (used < content.size()) {
            break;
        }
    }
    content.resize(used);
    return content;
}

} // namespace

error::IoResult<std::size_t> read_until_full(int fd, std::span<char> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(error::IoError::last_os_error());
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

error::IoResult<std::string> read_to_end(int fd, std::size_t limit) {
    // The result may hold limit + 1 bytes, which tells the caller that the input went past the
    // limit; nothing is cut or refused here.
    return read_capped(fd, limit + 1, 0);
}

error::IoError file_too_large(const std::string& path, std::size_t limit, std::uint64_t size) {
    return IoError::with_text(
        IoErrorKind::Other,
        fmt::format("Refusing to open files larger than {} bytes, \"{}\" was {} bytes large", limit,
                    bstr::to_lossy_utf8(path), size));
}

namespace {

struct OpenedFile {
    OwnedFd fd;
    std::uint64_t size;
};

// The regular file at `path`, opened for reading, with its size.
error::IoResult<OpenedFile> open_regular_file(const std::string& path) {
    // c_str() would end at the NUL, and a different, shorter path would be opened.
    if (path.find('\0') != std::string::npos) {
        return std::unexpected(
            IoError::with_message(IoErrorKind::InvalidInput, "path contains a NUL byte"));
    }
    // Judge the file type before opening: opening a device may do anything.
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) {
        return std::unexpected(IoError::last_os_error());
    }
    if (auto regular = require_regular(path, before.st_mode); !regular) {
        return take_error(regular);
    }
    // Non-blocking, since a FIFO may have taken the entry's place meanwhile.
    OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        return std::unexpected(IoError::last_os_error());
    }
    struct stat opened {};
    // Asks the descriptor, not the path, because the entry may have been replaced since the first
    // check; the size also comes from the file actually opened.
    if (::fstat(fd.get(), &opened) != 0) {
        return std::unexpected(IoError::last_os_error());
    }
    if (auto regular = require_regular(path, opened.st_mode); !regular) {
        return take_error(regular);
    }
    return OpenedFile{std::move(fd), static_cast<std::uint64_t>(opened.st_size)};
}

} // namespace

error::IoResult<FileHead> read_regular_file_head(const std::string& path, std::size_t limit) {
    auto file = open_regular_file(path);
    if (!file) {
        return take_error(file);
    }
    // One byte more than the limit tells whether anything follows.
    auto content =
        read_capped(file->fd.get(), limit + 1,
                    static_cast<std::size_t>(std::min<std::uint64_t>(file->size, limit)));
    if (!content) {
        return take_error(content);
    }
    FileHead head{std::move(*content), true, file->size};
    if (head.bytes.size() > limit) {
        head.bytes.resize(limit);
        head.complete = false;
        // The recorded size may be out of date. If it was 80, the limit is 100 and 101 bytes
        // arrived, 101 is reported.
        head.size = std::max<std::uint64_t>(file->size, limit + 1);
    }
    return head;
}

error::IoResult<std::string> read_regular_file(const std::string& path, std::size_t limit) {
    auto file = open_regular_file(path);
    if (!file) {
        return take_error(file);
    }
    // Refuses before reading when the size already tells. The check after the read is still
    // needed, since files can grow and those under /proc often report size 0.
    if (file->size > limit) {
        return std::unexpected(file_too_large(path, limit, file->size));
    }
    auto content = read_capped(file->fd.get(), limit + 1, static_cast<std::size_t>(file->size));
    if (!content) {
        return take_error(content);
    }
    if (content->size() > limit) {
        // The file grew after its size was taken.
        return std::unexpected(file_too_large(path, limit, content->size()));
    }
    return std::move(*content);
}

// A short write drops the written part and goes on with the rest. On failure, earlier bytes may
// already have been written.
error::IoResult<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(error::IoError::last_os_error());
        }
        // Without progress the loop would repeat the same call, so a zero-byte write ends it as an
        // error.
        if (n == 0) {
            return std::unexpected(error::IoError::with_message(error::IoErrorKind::WriteZero,
                                                                "failed to write whole buffer"));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

error::IoResult<std::string> current_dir() {
    std::string buffer(256, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        // ERANGE means only that the buffer is too small, so it doubles from 256 until the path
        // and its NUL fit.
        if (errno != ERANGE) {
            return std::unexpected(error::IoError::last_os_error());
        }
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(buffer.find('\0'));
    return buffer;
}

} // namespace zev::utils
