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
// An answer that must hold every change made so far first sends a `Sync`
// through `worker()`, then drains up to the queue position it returns.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "error/io_error.hpp"
#include "error/result.hpp"
#include "notify/event_queue.hpp"
#include "notify/watch_root.hpp"
#include "notify/worker_command.hpp"
#include "utils/channel.hpp"
#include "utils/fd.hpp"
#include "utils/thread.hpp"

namespace zev::notify {

// The thread name of every inotify worker (the OS keeps its first 15 bytes).
inline constexpr std::string_view kWorkerThreadName = "zev-notify inotify";

struct NotifyConfig {
    std::uint64_t max_events = 0;
    std::uint64_t max_bytes = 0;
};

// The running inotify worker thread and the ends the server talks to it
// through. Destroying it stops the thread and joins it.
class InotifyWorker {
  public:
    InotifyWorker(utils::Sender<WorkerCommand> commands,
                  std::shared_ptr<const utils::OwnedFd> wakeup, utils::NamedThread thread);
    InotifyWorker(const InotifyWorker&) = delete;
    InotifyWorker& operator=(const InotifyWorker&) = delete;
    ~InotifyWorker();

    // Waits while a command is pending; the command comes back when the worker is gone.
    std::expected<void, WorkerCommand> send(WorkerCommand command);
    // The command channel; none once the worker is being stopped.
    utils::Sender<WorkerCommand>* commands() { return commands_ ? &*commands_ : nullptr; }
    // Makes the worker look at its command channel.
    error::IoResult<void> wake() const;

  private:
    std::optional<utils::Sender<WorkerCommand>> commands_;
    std::shared_ptr<const utils::OwnedFd> wakeup_;
    utils::NamedThread thread_;
};

// The daemon's handle on filesystem notification: the queue, the current
// watch set and at most one worker thread.
class Notifier {
  public:
    static Result<Notifier> create(NotifyConfig config);

    Notifier(Notifier&&) noexcept = default;
    Notifier& operator=(Notifier&&) = delete;
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;
    ~Notifier();

    // Makes `roots` the watch set and waits until the worker confirms it.
    // Unchanged roots on a healthy queue change nothing.
    Result<void> watch(std::span<const WatchRoot> roots);

    const std::shared_ptr<EventQueue>& queue() const { return queue_; }
    InotifyWorker* worker() const { return worker_.get(); }
    const std::vector<WatchRoot>& roots() const { return roots_; }

  private:
    Notifier(NotifyConfig config, std::shared_ptr<EventQueue> queue)
        : config_(config), queue_(std::move(queue)) {}

    Result<void> replace_watches();
    Result<void> start_worker(std::uint64_t generation);

    std::unique_ptr<InotifyWorker> worker_;
    std::vector<WatchRoot> roots_;
    NotifyConfig config_;
    std::shared_ptr<EventQueue> queue_;
};

// Merges the roots (equal paths once, recursive when either is) and drops
// those below a recursive root, in path order. Relative roots are refused.
Result<std::vector<WatchRoot>> uncovered_roots(std::span<const WatchRoot> roots);

} // namespace zev::notify
