#include "ipc/connect.hpp"

#include <sys/socket.h>

#include <cerrno>

#include "error/panic.hpp"
#include "error/result.hpp"
#include "ipc/peer.hpp"
#include "ipc/short_path.hpp"
#include "ipc/socket_address.hpp"

namespace zev::ipc {

namespace {

// Connects to a socket path whose address fits a Unix socket address; the
// stream's deadline is 5 s after the attempt starts. A server of another user
// is refused (PermissionDenied).
error::IoResult<IpcStream> connect_with_deadline(std::string_view path) {
    auto deadline = utils::checked_add(utils::Clock::now(), kClientDeadline);
    if (!deadline) {
        error::panic("overflow when adding duration to instant");
    }
    auto address = unix_socket_address(path);
    if (!address) {
        return take_error(address);
    }
    utils::OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        return std::unexpected(error::IoError::last_os_error());
    }
    if (auto switched = set_nonblocking(fd.get()); !switched) {
        return take_error(switched);
    }
    if (::connect(fd.get(), address->get(), address->length) != 0) {
        if (errno != EINPROGRESS) {
            return std::unexpected(error::IoError::last_os_error());
        }
        if (auto waited = wait_until(fd.get(), POLLOUT, *deadline); !waited) {
            return take_error(waited);
        }
        if (auto pending = take_socket_error(fd.get()); !pending) {
            return take_error(pending);
        }
    }
    if (auto trusted = check_peer_user(fd.get()); !trusted) {
        return take_error(trusted);
    }
    return IpcStream(std::move(fd), *deadline);
}

} // namespace

error::IoResult<IpcStream> connect_endpoint(std::string_view endpoint) {
    if (endpoint.size() < kLongEndpointPath) {
        return connect_with_deadline(endpoint);
    }
    auto short_path = ShortSocketPath::create(endpoint);
    if (!short_path) {
        return take_error(short_path);
    }
    // The connection outlives the private directory, which goes on return.
    return connect_with_deadline(short_path->path());
}

} // namespace zev::ipc
