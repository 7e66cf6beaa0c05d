/*
 * Shows that the queue holds earlier changes by creating a marker file in a watched directory and
 * reading events until the marker's own event turns up. inotify delivers in order, so what the
 * kernel had queued before the marker has been read by then. Coverage and directory identity are
 * checked on both sides of the wait. Errors go through lose(), which gives up coverage; a passed
 * deadline or a queue that moved on only refuses the request.
 */
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include "error/exn.hpp"
#include "error/message.hpp"
#include "notify/worker.hpp"
#include "path/canonical.hpp"
#include "tempfile/temp_file.hpp"
#include "utils/random.hpp"

namespace zev::notify {

namespace {

using Clock = std::chrono::steady_clock;

constexpr NotSynchronized kFailed{SyncRefusal::Failed};
constexpr NotSynchronized kTimedOut{SyncRefusal::TimedOut};
constexpr NotSynchronized kCannot{SyncRefusal::CannotSynchronize};

SyncReply lose(InotifyBackend& backend, error::Error error) {
    backend.lose_coverage(std::move(error));
    return kFailed;
}

// The default argument is evaluated at the call, so the error carries the caller's location.
error::Error identity_changed(std::source_location loc = std::source_location::current()) {
    return error::make_error(error::Message("inotify marker directory identity changed")
                                 .with_class(error::ErrorClass::conflict()),
                             loc);
}

// Clamped at zero because ppoll rejects a negative timeout; 2.5 s left becomes tv_sec 2 and
// tv_nsec 500000000.
struct timespec until(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
    if (left.count() < 0) {
        left = std::chrono::nanoseconds(0);
    }
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    return timespec{.tv_sec = static_cast<time_t>(seconds.count()),
                    .tv_nsec = static_cast<long>((left - seconds).count())};
}

} // namespace

SyncReply synchronize(InotifyBackend& backend, const Sync& command) {
    const QueueHandle& queue = *backend.queue();
    auto still_current = [&] {
        return !backend.broken() && queue.still_current(command.expected_reset_count);
    };
    if (!still_current()) {
        return kFailed;
    }
    if (Clock::now() >= command.deadline) {
        return kTimedOut;
    }
    if (!backend.mounts().certified) {
        return kCannot;
    }
    if (auto covered = backend.check_coverage(); !covered) {
        return lose(backend, std::move(covered.error()));
    }
    // A NUL would cut the path short at the system call, so it is refused before resolving.
    auto dir = has_nul(command.marker_dir)
                   ? error::IoResult<std::string>(std::unexpected(nul_byte_error()))
                   : path::canonicalize(command.marker_dir);
    if (!dir) {
        return lose(backend,
                    error::raise_over(error::Message("could not resolve inotify marker directory"),
                                      std::move(dir.error())));
    }
    std::optional<WatchedDir> watched = backend.watched_dir(*dir);
    if (!watched) {
        return kCannot;
    }
    const DirIdentity recorded = watched->identity;
    auto identity = verify_watched_dir(*dir);
    if (!identity) {
        return lose(backend, std::move(identity.error()));
    }
    // A directory replaced under the same path would take the marker while the watch stays on the
    // old one, and the marker's event would not arrive.
    if (*identity != recorded) {
        return lose(backend, identity_changed());
    }

    // Removed when this function returns, before the reply leaves.
    error::Message cannot_create("could not create an inotify synchronization marker");
    auto seed = utils::random_u64();
    if (!seed) {
        return lose(backend, error::raise_over(std::move(cannot_create), std::move(seed.error())));
    }
    utils::WyRand rng(*seed);
    auto marker = tempfile::TempFile::create(*dir, kSyncMarkerPrefix, rng);
    if (!marker) {
        return lose(backend,
                    error::raise_over(std::move(cannot_create), std::move(marker.error())));
    }
    for (;;) {
        if (!still_current()) {
            return kFailed;
        }
        if (Clock::now() >= command.deadline) {
            return kTimedOut;
        }
        auto seen = backend.read_events(marker->path());
        if (!seen) {
            return lose(backend, std::move(seen.error()));
        }
        if (*seen) {
            break;
        }
        // read_events may just have broken the backend, and a broken one never reports the marker;
        // without this test the loop would sleep until the deadline.
        if (!still_current()) {
            return kFailed;
        }
        struct timespec timeout = until(command.deadline);
        if (timeout.tv_sec == 0 && timeout.tv_nsec == 0) {
            return kTimedOut;
        }
        struct pollfd entry = {.fd = backend.fd(), .events = POLLIN, .revents = 0};
        // A signal or an expired timeout is no error here: the next turn tests the deadline again.
        if (::ppoll(&entry, 1, &timeout, nullptr) < 0 && errno != EINTR) {
            return lose(backend,
                        error::raise_over(error::Message("could not wait for the inotify marker"),
                                          error::IoError::last_os_error()));
        }
    }
    // Coverage or the directory may have changed during the wait, which the marker's event alone
    // does not show, so both are checked once more.
    if (auto covered = backend.check_coverage(); !covered) {
        return lose(backend, std::move(covered.error()));
    }
    identity = verify_watched_dir(*dir);
    if (!identity) {
        return lose(backend, std::move(identity.error()));
    }
    if (*identity != recorded) {
        return lose(backend, identity_changed());
    }
    if (Clock::now() >= command.deadline) {
        return kTimedOut;
    }
    return queue.sync_point(command.expected_reset_count);
}

} // namespace zev::notify
