/*
 * Builds the kernel's address for a Unix socket path, with a length that covers just the bytes in
 * use.
 */
#include "ipc/socket_address.hpp"

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace zev::ipc {

error::IoResult<SocketAddress> unix_socket_address(std::string_view path) {
    // A leading NUL would select Linux's abstract namespace, and a later one would cut the path
    // short.
    if (path.find('\0') != std::string_view::npos) {
        return std::unexpected(error::IoError::from_errno(EINVAL));
    }
    SocketAddress result;
    constexpr std::size_t capacity = sizeof(result.address.sun_path);
    if (path.size() > capacity) {
        return std::unexpected(error::IoError::from_errno(ENAMETOOLONG));
    }
    result.address.sun_family = AF_UNIX;
    std::memcpy(result.address.sun_path, path.data(), path.size());
    // The zeroed field supplies the terminator: 10 bytes count as 11, but 108 stay 108.
    std::size_t stored = path.size() < capacity ? path.size() + 1 : path.size();
    result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + stored);
    return result;
}

} // namespace zev::ipc
