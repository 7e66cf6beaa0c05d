/*
 * Wakes a polling loop through a socket pair: notify queues a byte on the writer, and
 * drain_wake_signal takes pending bytes off the reader.
 */
#include "server/wake_signal.hpp"

#include <sys/socket.h>

#include <array>
#include <cerrno>

#include "error/exn.hpp"
#include "error/message.hpp"
#include "ipc/stream.hpp"

namespace zev::server {

Result<std::shared_ptr<WakeSignal>> WakeSignal::create() {
    auto fail = [](error::IoError cause) {
        return std::unexpected(error::raise_over(
            error::Message("creating the filesystem monitor wake signal"), std::move(cause)));
    };
    int fds[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        return fail(error::IoError::last_os_error());
    }
    // Owned before the loop below, so that a failed mode switch closes both descriptors.
    utils::OwnedFd reader(fds[0]);
    utils::OwnedFd writer(fds[1]);
    for (int fd : fds) {
        if (auto switched = ipc::set_nonblocking(fd); !switched) {
            return fail(std::move(switched.error()));
        }
    }
    return std::make_shared<WakeSignal>(std::move(reader), std::move(writer));
}

void WakeSignal::notify() const {
    constexpr char byte = 0x01;
    // Only an interrupted send is retried; a full buffer ends the loop. MSG_NOSIGNAL turns a
    // closed peer into an error instead of a SIGPIPE.
    while (::send(writer_.get(), &byte, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

error::IoResult<std::size_t> drain_wake_signal(int reader) {
    std::array<char, 1024> scratch{};
    // With 1,500 bytes pending, one call takes 1,024 and leaves 476.
    ssize_t received = ::recv(reader, scratch.data(), scratch.size(), 0);
    if (received < 0) {
        return std::unexpected(error::IoError::last_os_error());
    }
    return static_cast<std::size_t>(received);
}

} // namespace zev::server
