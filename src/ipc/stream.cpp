/*
 * Runs socket input and output against one absolute deadline. A call that would block waits in
 * `wait_until` for the time left and is then tried again, so the total stays bounded however many
 * pieces the data comes in. This needs `set_nonblocking` first; on a blocking socket the call
 * itself could outlast the deadline. `transfer_before` hands back the raw count and errno, and its
 * callers deal with interruption and end of stream.
 */
#include "ipc/stream.hpp"

#include "error/result.hpp"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <ctime>

#include "error/io_error.hpp"

namespace zev::ipc {
namespace {

using error::IoError;
using error::IoErrorKind;

// ppoll's timeout is capped at 2,147,483.647 s.
timespec poll_timeout(utils::Duration remaining) {
    constexpr utils::Duration cap = std::chrono::seconds(2147483) + std::chrono::milliseconds(647);
    if (remaining > cap) {
        remaining = cap;
    }
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(remaining);
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(seconds.count());
    // The remainder's ticks are stored as they are, so `Duration` has to count nanoseconds: 1.5 s
    // becomes 1 s and 500,000,000 ns.
    ts.tv_nsec = static_cast<long>((remaining - seconds).count());
    return ts;
}

bool past(utils::Instant deadline) {
    return utils::Clock::now() >= deadline;
}

// "IPC exchange timed out".
IoError ipc_timed_out() {
    return IoError::with_message(IoErrorKind::TimedOut, "IPC exchange timed out");
}

// One system call's outcome: its count and the errno it left.
struct Transfer {
    ssize_t count;
    // Means something only when `count` is negative; a successful call leaves an older errno here.
    int code;
};

// One non-blocking send or receive within the deadline, retried after waiting
// while the socket would block. What completes at or after the deadline no
// longer counts.
template <typename Call>
error::IoResult<Transfer> transfer_before(int fd, short events, utils::Instant deadline,
                                          Call call) {
    while (true) {
        if (past(deadline)) {
            return std::unexpected(ipc_timed_out());
        }
        ssize_t count = call();
        // Saved at once, since the clock and the wait below may overwrite errno.
        int code = errno;
        if (count < 0 && (code == EAGAIN || code == EWOULDBLOCK)) {
            if (auto waited = wait_until(fd, events, deadline); !waited) {
                return take_error(waited);
            }
            continue;
        }
        if (past(deadline)) {
            return std::unexpected(ipc_timed_out());
        }
        return Transfer{count, code};
    }
}

} // namespace

error::IoResult<void> wait_until(int fd, short events, utils::Instant deadline) {
    while (true) {
        utils::Instant now = utils::Clock::now();
        // A deadline of exactly now still polls, with a zero timeout, and so finds a socket that
        // is already ready.
        if (deadline < now) {
            return std::unexpected(ipc_timed_out());
        }
        // Worked out anew on each pass, so a wait restarted after a signal gets only the time
        // left.
        timespec timeout = poll_timeout(deadline - now);
        pollfd entry{fd, events, 0};
        int ready = ::ppoll(&entry, 1, &timeout, nullptr);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(IoError::last_os_error());
        }
        if (ready == 0) {
            return std::unexpected(ipc_timed_out());
        }
        // An error or hang-up also ends the poll with success here; `revents` is not examined, and
        // the caller's next socket call brings the failure to light.
        return {};
    }
}

error::IoResult<void> take_socket_error(int fd) {
    int value = 0;
    socklen_t length = sizeof(value);
    // A non-blocking connect makes the socket writable on failure as well as on success; SO_ERROR
    // tells the two apart. Reading it also clears it.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &value, &length) != 0) {
        return std::unexpected(IoError::last_os_error());
    }
    if (value != 0) {
        return std::unexpected(IoError::from_errno(value));
    }
    return {};
}

error::IoResult<void> set_nonblocking(int fd) {
    int on = 1;
    if (::ioctl(fd, FIONBIO, &on) != 0) {
        return std::unexpected(IoError::last_os_error());
    }
    return {};
}

// Zero means that the peer closed its side, or that `buffer` was empty. An interrupted call is not
// retried here but returned as an error, which `recv_exact` handles.
error::IoResult<std::size_t> IpcStream::recv_until(std::span<char> buffer) {
    auto received = transfer_before(fd_.get(), POLLIN, deadline_, [&] {
        return ::recv(fd_.get(), buffer.data(), buffer.size(), 0);
    });
    if (!received) {
        return take_error(received);
    }
    if (received->count < 0) {
        return std::unexpected(IoError::from_errno(received->code));
    }
    return static_cast<std::size_t>(received->count);
}

error::IoResult<void> IpcStream::recv_exact(std::span<char> buffer) {
    // An empty buffer succeeds without looking at the socket or the deadline. After a failure, the
    // bytes already received are gone from the stream.
    while (!buffer.empty()) {
        auto received = recv_until(buffer);
        if (!received) {
            if (received.error().kind() == IoErrorKind::Interrupted) {
                continue;
            }
            return take_error(received);
        }
        if (*received == 0) {
            return std::unexpected(
                IoError::with_message(IoErrorKind::UnexpectedEof, "failed to fill whole buffer"));
        }
        // If 1 of 4 bytes arrived, the next call fills the remaining 3.
        buffer = buffer.subspan(*received);
    }
    return {};
}

error::IoResult<void> IpcStream::send_all(std::span<const char> bytes) {
    while (!bytes.empty()) {
        auto sent = transfer_before(fd_.get(), POLLOUT, deadline_, [&] {
            // With MSG_NOSIGNAL a closed peer yields EPIPE; otherwise SIGPIPE would by default end
            // the process.
            return ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        });
        if (!sent) {
            return take_error(sent);
        }
        if (sent->count == 0) {
            return std::unexpected(
                IoError::with_message(IoErrorKind::WriteZero, "failed to write whole buffer"));
        }
        if (sent->count < 0) {
            if (sent->code == EINTR) {
                continue;
            }
            return std::unexpected(IoError::from_errno(sent->code));
        }
        // A send may take only part: if 4 of 10 bytes went out, the next one starts at byte 4 with
        // 6 left. A later failure cannot take the first 4 back.
        bytes = bytes.subspan(static_cast<std::size_t>(sent->count));
    }
    return {};
}

} // namespace zev::ipc
