#include "ipc/connect.hpp"

#include <sys/socket.h>

#include <cerrno>

#include "error/panic.hpp"
#include "ipc/peer.hpp"
#include "ipc/short_path.hpp"
#include "ipc/socket_address.hpp"

namespace zev::ipc {

packetline::IoResult<IpcStream> connect_with_deadline(std::string_view path) {
    auto deadline = utils::checked_add(utils::Clock::now(), kClientDeadline);
    if (!deadline) {
        error::panic("overflow when adding duration to instant");
    }
    auto address = unix_socket_address(path);
    if (!address) {
        return std::unexpected(std::move(address.error()));
    }
    utils::OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        return std::unexpected(error::IoError::last_os_error());
    }
    if (auto switched = set_nonblocking(fd.get()); !switched) {
        return std::unexpected(std::move(switched.error()));
    }
    if (::connect(fd.get(), address->get(), address->length) != 0) {
        if (errno != EINPROGRESS) {
            return std::unexpected(error::IoError::last_os_error());
        }
        if (auto waited = wait_until(fd.get(), POLLOUT, *deadline); !waited) {
            return std::unexpected(std::move(waited.error()));
        }
        if (auto pending = take_socket_error(fd.get()); !pending) {
            return std::unexpected(std::move(pending.error()));
        }
    }
    if (auto trusted = check_peer_user(fd.get()); !trusted) {
        return std::unexpected(std::move(trusted.error()));
    }
    return IpcStream(std::move(fd), *deadline);
}

packetline::IoResult<IpcStream> connect_endpoint(std::string_view endpoint) {
    if (endpoint.size() < kLongEndpointPath) {
        return connect_with_deadline(endpoint);
    }
    auto short_path = ShortSocketPath::create(endpoint);
    if (!short_path) {
        return std::unexpected(std::move(short_path.error()));
    }
    // The connection outlives the private directory, which goes on return.
    return connect_with_deadline(short_path->path());
}

} // namespace zev::ipc
