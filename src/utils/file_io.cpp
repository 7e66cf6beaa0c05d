#include "utils/file_io.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zev::utils {

std::expected<std::size_t, error::IoError> read_until_full(int fd, std::span<char> buffer) {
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

std::expected<std::string, error::IoError> read_to_end(int fd, std::size_t limit) {
    constexpr std::size_t kFirstChunk = 4096;
    const std::size_t cap = limit + 1;
    std::string content;
    std::size_t used = 0;
    while (used < cap) {
        if (used == content.size()) {
            content.resize(std::min(cap, std::max(kFirstChunk, used * 2)));
        }
        auto got = read_until_full(fd, std::span(content.data() + used, content.size() - used));
        if (!got) {
            return std::unexpected(std::move(got.error()));
        }
        used += *got;
        if (used < content.size()) {
            break;
        }
    }
    content.resize(used);
    return content;
}

std::expected<void, error::IoError> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(error::IoError::last_os_error());
        }
        if (n == 0) {
            return std::unexpected(error::IoError::with_message(error::IoErrorKind::WriteZero,
                                                                "failed to write whole buffer"));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<std::string, error::IoError> current_dir() {
    std::string buffer(256, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            return std::unexpected(error::IoError::last_os_error());
        }
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(buffer.find('\0'));
    return buffer;
}

} // namespace zev::utils
