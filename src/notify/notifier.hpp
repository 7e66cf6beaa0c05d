#pragma once

// Watching directory trees: create a Notifier, give it the roots, and drain
// its queue whenever the wake callback says there is something to take.
//
//     auto notifier = notify::Notifier::create({.max_events = 4096, .max_bytes = 4'194'304});
//     if (!notifier) { return take_error(notifier); }
//     notifier->queue()->set_wake([&wake] { wake.notify(); }); // called on any thread
//     std::vector<notify::WatchRoot> roots{{worktree, true}, {cookie_dir, true}};
//     if (auto watched = notifier->watch(roots); !watched) { ... } // worker running
//     ...
//     notify::Drain drain = notifier->queue()->drain(); // after each wake
//     // drain.reset or drain.error: assume every path changed;
//     // otherwise drain.events holds the changed paths.
//     ...
//     // Destroying the Notifier stops and joins the worker thread.
//
// An answer that must hold every change made so far first asks for a
// synchronisation point, then drains up to the queue position it returns:
//
//     notify::SyncState sync = notifier->queue()->sync_state(); // not failed
//     auto point = notifier->synchronize(cookie_dir, deadline, sync.reset_count);
//     // point->sequence, or why no point could be given

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"
#include "notify/event_queue.hpp"
#include "notify/sync_reply.hpp"
#include "notify/watch_root.hpp"

namespace zev::notify {

// The thread name of every inotify worker (the OS keeps its first 15 bytes).
inline constexpr std::string_view kWorkerThreadName = "zev-notify inotify";

struct NotifyConfig {
    std::uint64_t max_events = 0;
    std::uint64_t max_bytes = 0;
};

class InotifyWorker;

// The daemon's handle on filesystem notification: the queue, the current
// watch set and at most one worker thread.
class Notifier {
  public:
    static Result<Notifier> create(NotifyConfig config);

    Notifier(Notifier&&) noexcept;
    Notifier& operator=(Notifier&&) = delete;
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;
    ~Notifier();

    // Makes `roots` the watch set and waits until the worker confirms it.
    // Unchanged roots on a healthy queue change nothing.
    Result<void> watch(std::span<const WatchRoot> roots);

    // Asks the worker to prove that every change made before now is in the
    // queue: it creates a marker in `marker_dir` and answers once it has read
    // the marker's own event. `expected_reset_count` is the queue's reset
    // count as the caller read it; the proof stands only while it does.
    // Waits for no earlier command and never past `deadline`. Refusals:
    // `CannotSynchronize` when no worker runs or it cannot vouch for
    // `marker_dir`; `TimedOut` at the deadline; `Failed` when the worker is
    // busy or gone, the queue moved on, or the worker met an error (which it
    // then reports as lost coverage).
    [[nodiscard]] std::expected<Synchronized, SyncRefusal>
    synchronize(std::string_view marker_dir, std::chrono::steady_clock::time_point deadline,
                std::uint64_t expected_reset_count);

    const std::shared_ptr<EventQueue>& queue() const { return queue_; }
    InotifyWorker* worker() const { return worker_.get(); }
    const std::vector<WatchRoot>& roots() const { return roots_; }

  private:
    Notifier(NotifyConfig config, std::shared_ptr<EventQueue> queue);

    Result<void> replace_watches();
    Result<void> start_worker(std::uint64_t generation);

    std::unique_ptr<InotifyWorker> worker_;
    std::vector<WatchRoot> roots_;
    NotifyConfig config_;
    std::shared_ptr<EventQueue> queue_;
};

// Removes the synchronisation markers left in `marker_dir` by a process that
// died while synchronising; call it between synchronisations, when none of
// ours should be there. What cannot be read or removed stays.
void remove_stale_markers(const std::string& marker_dir);

// Merges the roots (equal paths once, recursive when either is) and drops
// those below a recursive root, in path order. Relative roots are refused.
Result<std::vector<WatchRoot>> uncovered_roots(std::span<const WatchRoot> roots);

} // namespace zev::notify
