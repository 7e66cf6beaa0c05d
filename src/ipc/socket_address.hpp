#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <string_view>

#include "error/io_error.hpp"

namespace zev::ipc {

struct SocketAddress {
    sockaddr_un address{};
    socklen_t length = 0;

    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
};

// The address of a Unix socket path: up to 107 bytes with a terminator, 108
// bytes filling the field; longer paths fail with ENAMETOOLONG and paths with
// a NUL byte inside with EINVAL.
error::IoResult<SocketAddress> unix_socket_address(std::string_view path);

} // namespace zev::ipc
