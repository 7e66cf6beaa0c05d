#pragma once

#include <poll.h>

#include <chrono>

#include "packetline/stream.hpp"
#include "utils/clock.hpp"
#include "utils/fd.hpp"

namespace zev::ipc {

// How long a client's whole exchange may take, connecting included.
inline constexpr std::chrono::seconds kClientDeadline{5};

// Waits with ppoll until `fd` reports one of `events` or `deadline` passes.
error::IoResult<void> wait_until(int fd, short events, utils::Instant deadline);

// The socket's pending error, taken; success when there is none.
error::IoResult<void> take_socket_error(int fd);

// Switches `fd` to non-blocking mode (FIONBIO).
error::IoResult<void> set_nonblocking(int fd);

// One IPC connection: a connected, non-blocking Unix stream socket and the
// absolute deadline that bounds every receive, send and wait on it.
class IpcStream final : public packetline::Stream {
  public:
    IpcStream(utils::OwnedFd fd, utils::Instant deadline)
        : fd_(std::move(fd)), deadline_(deadline) {}
    IpcStream(IpcStream&&) = default;
    IpcStream& operator=(IpcStream&&) = default;

    int fd() const { return fd_.get(); }
    utils::Instant deadline() const { return deadline_; }

    error::IoResult<std::size_t> recv_until(std::span<char> buffer) override;
    error::IoResult<void> recv_exact(std::span<char> buffer) override;
    error::IoResult<void> send_all(std::span<const char> bytes) override;

  private:
    utils::OwnedFd fd_;
    utils::Instant deadline_;
};

} // namespace zev::ipc
