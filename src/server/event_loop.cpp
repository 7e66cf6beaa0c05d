/*
 * Runs the daemon's single-threaded service loop: it accepts a client, reads one request, answers
 * it and closes the connection. Each round first checks that the endpoint and the repository root
 * are still there and lets the monitor do its periodic work. Waiting clients are taken before the
 * loop sleeps, and sleep ends on a connection, a wake signal or the nearest deadline. A client's
 * own failure mostly costs just that connection, whereas a failing listener or wake descriptor
 * ends the loop with an error.
 */
#include "server/event_loop.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>

#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/result.hpp"
#include "ipc/limits.hpp"
#include "ipc/peer.hpp"
#include "ipc/stream.hpp"
#include "packetline/message.hpp"
#include "server/wake_signal.hpp"

namespace zev::server {
namespace {

using error::IoError;
using error::IoErrorKind;
using error::Message;

// How long one connection may take, from its acceptance to the reply.
constexpr std::chrono::seconds kConnectionDeadline{5};
// The longest single wait for activity.
constexpr std::chrono::seconds kMaxWait{60};
// How long the loop rests after an accept failure that a moment may cure.
constexpr std::chrono::milliseconds kAcceptBackoff{100};

Result<void> fail(const char* context, IoError cause) {
    return std::unexpected(error::raise_over(Message(context), std::move(cause)));
}

Result<void> wait_failed(IoError cause) {
    return fail("waiting for filesystem monitor activity", std::move(cause));
}

// These codes mean a passing shortage of descriptors or memory, or a connection that broke before
// it was accepted. The listener itself is still usable, so the loop rests and tries again.
bool is_transient_accept_error(int code) {
    switch (code) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case ECONNABORTED:
    case EPROTO:
        return true;
    default:
        return false;
    }
}

// The remainder goes into `tv_nsec` as it is, so `utils::Duration` has to count nanoseconds: 1.5 s
// becomes 1 and 500000000.
timespec to_timespec(utils::Duration d) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(d);
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(seconds.count());
    ts.tv_nsec = static_cast<long>((d - seconds).count());
    return ts;
}

// Borrows everything by reference, so it must not outlive the call to `event_loop`. The monitor is
// held in an optional so that "quit" can destroy it early; after that the loop must end without
// touching it.
class Loop {
  public:
    Loop(ipc::BoundEndpoint& endpoint, std::optional<Monitor>& monitor,
         const std::atomic<bool>& stop, std::optional<utils::Duration> idle_timeout,
         int wake_reader)
        : endpoint_(endpoint), monitor_(monitor), stop_(stop), idle_timeout_(idle_timeout),
          wake_reader_(wake_reader) {}

    Result<void> run();

  private:
    enum class Next { Continue, End };

    // Relaxed order is enough because the flag is read on its own and no other data is taken to be
    // ready because of it.
    bool stopped() const { return stop_.load(std::memory_order_relaxed); }
    Result<Next> wait_for_activity(bool more);
    void back_off();
    Result<Next> serve(utils::OwnedFd client);
    void answer_query(ipc::IpcStream& stream, std::string_view request);

    ipc::BoundEndpoint& endpoint_;
    std::optional<Monitor>& monitor_;
    const std::atomic<bool>& stop_;
    std::optional<utils::Duration> idle_timeout_;
    int wake_reader_;
    // The start of the idle period: set when the loop starts, after a request was read, even
    // unsuccessfully, and after a reply.
    utils::Instant last_activity_;
};

Result<void> Loop::run() {
    last_activity_ = utils::Clock::now();
    if (stopped()) {
        return {};
    }
    auto removed = [] {
        return std::unexpected(error::make_error(
            Message("repository root or filesystem monitor endpoint was removed or replaced")));
    };
    while (true) {
        if (!endpoint_.unchanged()) {
            return removed();
        }
        // The look after the tick, whose drain may give it a reason.
        utils::Instant now = utils::Clock::now();
        // `more` says that work is left over, which keeps `wait_for_activity` from sleeping.
        bool more = tick(*monitor_, now);
        look_at_repository(monitor_->state, now);
        if (monitor_->state.root_removed()) {
            return removed();
        }

        std::array<char, 110> address{};
        socklen_t length = sizeof(address);
        int accepted = -1;
        do {
            // `accept4` overwrites the length, so it has to be set again before each retry.
            length = sizeof(address);
            accepted = ::accept4(endpoint_.listener(), reinterpret_cast<sockaddr*>(address.data()),
                                 &length, SOCK_CLOEXEC);
        } while (accepted < 0 && errno == EINTR);

        Result<Next> next = Next::Continue;
        if (accepted >= 0) {
            utils::OwnedFd client(accepted);
            sa_family_t family = 0;
            // Copying the bytes avoids reading the char buffer through a pointer to another type.
            std::copy_n(address.data(), sizeof(family), reinterpret_cast<char*>(&family));
            if (family != AF_UNIX) {
                return fail("accepting an IPC client",
                            IoError::with_message(IoErrorKind::InvalidData,
                                                  "IPC client address is not a Unix socket"));
            }
            next = serve(std::move(client));
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Reached only when no client is queued, so the idle timeout cannot cut off one that
            // is already waiting.
            next = wait_for_activity(more);
        } else if (is_transient_accept_error(errno)) {
            back_off();
        } else {
            return fail("accepting an IPC client", IoError::last_os_error());
        }
        if (!next) {
            return take_error(next);
        }
        // `End` must be honoured before another round starts, because after "quit" there is no
        // monitor left to use. A stop request takes effect here, once the current client has been
        // dealt with.
        if (*next == Next::End || stopped()) {
            return {};
        }
    }
}

Result<Loop::Next> Loop::wait_for_activity(bool more) {
    // Tested before `more`, so that leftover monitor work cannot keep an idle daemon alive for
    // ever.
    if (idle_timeout_ &&
        utils::saturating_elapsed(utils::Clock::now(), last_activity_) >= *idle_timeout_) {
        return Next::End;
    }
    if (more) {
        return Next::Continue;
    }
    utils::Duration timeout = kMaxWait;
    const MonitorState& state = monitor_->state;
    utils::Instant now = utils::Clock::now();
    // The wait is the smallest of the limits. With a pass due in 2 s and 30 s of idle time left,
    // it is 2 s, not the 60 s maximum.
    if (auto due = next_pass_at(state, now)) {
        timeout = std::min(timeout, utils::saturating_elapsed(*due, now));
    }
    if (idle_timeout_) {
        // The clock is read again and may have passed the timeout since the first test, hence the
        // floor of zero.
        utils::Duration elapsed = utils::saturating_elapsed(utils::Clock::now(), last_activity_);
        utils::Duration left =
            elapsed < *idle_timeout_ ? *idle_timeout_ - elapsed : utils::Duration::zero();
        timeout = std::min(timeout, left);
    }
    std::array<pollfd, 2> fds{{{endpoint_.listener(), POLLIN, 0}, {wake_reader_, POLLIN, 0}}};
    timespec ts = to_timespec(timeout);
    if (::ppoll(fds.data(), fds.size(), &ts, nullptr) < 0) {
        // A signal is no failure; returning lets `run` look at the stop flag.
        if (errno == EINTR) {
            return Next::Continue;
        }
        return std::unexpected(wait_failed(IoError::last_os_error()).error());
    }
    for (const pollfd& fd : fds) {
        // Checked before any data is read, so a hangup on the wake descriptor is an error even if
        // bytes are still pending.
        if ((fd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            return std::unexpected(
                wait_failed(IoError::with_message(IoErrorKind::Other,
                                                  "filesystem monitor wait descriptor failed"))
                    .error());
        }
    }
    if ((fds[1].revents & POLLIN) != 0) {
        // Unread bytes would make the next `ppoll` return at once, over and over. Zero bytes means
        // that the other end closed, and `WouldBlock` means that there was nothing left to read.
        auto drained = drain_wake_signal(wake_reader_);
        if (drained && *drained == 0) {
            return std::unexpected(wait_failed(IoError::with_message(IoErrorKind::UnexpectedEof,
                                                                     "monitor wake socket closed"))
                                       .error());
        }
        if (!drained && drained.error().kind() != IoErrorKind::WouldBlock) {
            return std::unexpected(wait_failed(std::move(drained.error())).error());
        }
    }
    // A ready listener needs no handling here, since the next round of `run` accepts the client.
    return Next::Continue;
}

// Rests without ignoring a stop request: the wake descriptor still ends the rest.
void Loop::back_off() {
    // The listener is left out on purpose: a connection still in its queue would keep it readable
    // and end the rest at once.
    pollfd fd{wake_reader_, POLLIN, 0};
    timespec ts = to_timespec(kAcceptBackoff);
    if (::ppoll(&fd, 1, &ts, nullptr) > 0 && (fd.revents & POLLIN) != 0) {
        (void)drain_wake_signal(wake_reader_);
    }
}

Result<Loop::Next> Loop::serve(utils::OwnedFd client) {
    // Only this user's processes (or root's) may talk to the daemon.
    if (!ipc::check_peer_user(client.get())) {
        // Returning closes the descriptor. `last_activity_` is untouched, so refused peers do not
        // put off the idle timeout.
        return Next::Continue;
    }
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, and a
    // blocking read would hold up the whole loop.
    if (auto switched = ipc::set_nonblocking(client.get()); !switched) {
        if (switched.error().kind() == IoErrorKind::Interrupted) {
            return Next::Continue;
        }
        return std::unexpected(
            fail("accepting an IPC client", std::move(switched.error())).error());
    }
    // One deadline covers both the request and the reply, so a slow client can delay the others by
    // a limited time only.
    ipc::IpcStream stream(std::move(client), utils::Clock::now() + kConnectionDeadline);
    auto request = packetline::read_ipc_message(stream, ipc::kRequestLimit);
    last_activity_ = utils::Clock::now();
    // A failed read or an absent message drops this client without a reply.
    if (!request || !request->has_value()) {
        return Next::Continue;
    }
    const std::string& bytes = **request;
    if (bytes.find('\0') != std::string::npos) {
        return Next::Continue;
    }
    if (bytes == "quit") {
        // The watcher is stopped and joined before the answer goes out.
        monitor_.reset();
        (void)stream.send_all(std::string_view("0000"));
        return Next::End;
    }
    // The request still gets an answer. "flush" is not a token, so `parse_token` yields nothing
    // and the reply is "/", meaning that everything may have changed.
    if (bytes == "flush") {
        monitor_->state.start_new_epoch();
    }
    answer_query(stream, bytes);
    last_activity_ = utils::Clock::now();
    return Next::Continue;
}

// Brings the monitor up to date, fences, and only then reads the log. A reply listing single paths
// is given only after a successful fence; in the other cases `since` stays empty and the client
// gets "/".
void Loop::answer_query(ipc::IpcStream& stream, std::string_view request) {
    Monitor& monitor = *monitor_;
    MonitorState& state = monitor.state;
    utils::Instant now_q = utils::Clock::now();
    tick(monitor, now_q);
    utils::Instant fence_deadline = utils::Clock::now() + state.settings().fence_timeout;
    bool fenced = false;
    // The fence is not attempted when coverage has gaps, the root is gone or the directory is not
    // a repository at the moment.
    if (state.coverage_complete() && !state.root_removed() && !state.not_a_repository_since()) {
        fenced = fence(monitor, now_q, fence_deadline) == FenceOutcome::Success;
    }
    if (!fenced) {
        state.start_new_epoch();
    }
    // Trimming comes before parsing, so that the token is judged against the entries that the
    // reply will be built from.
    state.trim_change_log(now_q);
    std::optional<std::uint64_t> since;
    if (fenced) {
        since = state.change_log().parse_token(request);
    }
    std::string body = state.change_log().build_reply(since);
    // A client that went away loses its reply; nobody else is affected.
    (void)packetline::write_ipc_message(stream, body);
}

} // namespace

Result<void> event_loop(ipc::BoundEndpoint endpoint, Monitor monitor,
                        std::shared_ptr<const std::atomic<bool>> stop,
                        std::optional<utils::Duration> idle_timeout, int wake_reader) {
    // Moved into an optional so that `serve` can destroy the monitor before it answers "quit"; the
    // reset below then does nothing.
    std::optional<Monitor> held(std::move(monitor));
    // The `Loop` is a temporary that is gone at the end of this statement, so none of its
    // references are left when the teardown starts.
    Result<void> result = Loop(endpoint, held, *stop, idle_timeout, wake_reader).run();
    // Teardown: the watcher and the state first, then the endpoint.
    held.reset();
    { ipc::BoundEndpoint released(std::move(endpoint)); }
    return result;
}

} // namespace zev::server
