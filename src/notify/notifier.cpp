/*
 * Runs the caller's side of filesystem notification: it settles which roots need a watch, starts,
 * updates and stops one worker thread, and asks that thread to synchronize. A change of roots goes
 * to the running worker as a command where possible; otherwise the old worker is joined and a new
 * one started. Commands and replies travel through one-slot channels, and a wake follows each
 * command so that the worker looks at its channel. The event queue is shared with the worker
 * through a handle tied to a generation, which is retired before the final shutdown.
 */
#include "notify/notifier.hpp"
#include "error/result.hpp"
#include "notify/conflict.hpp"

#include <sys/eventfd.h>

#include <algorithm>
#include <cerrno>

#include "error/exn.hpp"
#include "error/message.hpp"
#include "notify/inotify_worker.hpp"
#include "notify/path_order.hpp"
#include "notify/watched_dir.hpp"
#include "notify/worker.hpp"
#include "path/components.hpp"

namespace zev::notify {

namespace {

error::Error conflict_over(const char* text, error::Message cause,
                           std::source_location loc = std::source_location::current()) {
    return error::raise_over(error::Message(text).with_class(error::ErrorClass::conflict()),
                             std::move(cause), loc);
}

// Paths compare by their components: "/w/" is the same root as "/w".
bool same_roots(const std::vector<WatchRoot>& a, const std::vector<WatchRoot>& b) {
    // Compares pairwise in sequence; both lists were built by uncovered_roots, so they follow the
    // order of its map and not the order the caller gave.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.recursive == y.recursive && path::components_equal(x.path, y.path);
    });
}

error::Message receive_on_closed_channel() {
    return error::Message("receiving on a closed channel");
}

} // namespace

Result<std::vector<WatchRoot>> uncovered_roots(std::span<const WatchRoot> roots) {
    PathMap<bool> merged;
    for (const WatchRoot& root : roots) {
        if (!path::is_absolute(root.path)) {
            return std::unexpected(
                error::Message("watched path must be absolute: " + path_text(root.path))
                    .into_validation_error());
        }
        // try_emplace leaves an existing entry alone, so a root given twice is merged by hand and
        // the recursive request wins: "/w" plain and "/w" recursive become one recursive root.
        auto [it, inserted] = merged.try_emplace(root.path, root.recursive);
        if (!inserted) {
            it->second = it->second || root.recursive;
        }
    }
    std::vector<WatchRoot> out;
    for (const auto& [root_path, recursive] : merged) {
        bool covered = false;
        // Starts at the parent, so a root does not cover itself. With "/w" recursive, "/w/a/b"
        // climbs past "/w/a", finds "/w" and is dropped; with "/w" not recursive both stay, since
        // such a watch does not reach below its own directory.
        for (auto up = path::parent(root_path); up && !covered; up = path::parent(*up)) {
            auto ancestor = merged.find(*up);
            covered = ancestor != merged.end() && ancestor->second;
        }
        if (!covered) {
            out.push_back(WatchRoot{.path = root_path, .recursive = recursive});
        }
    }
    return out;
}

Result<Notifier> Notifier::create(NotifyConfig config) {
    if (config.max_events == 0 || config.max_bytes == 0) {
        return std::unexpected(
            error::Message("filesystem notification queue limits must be nonzero")
                .into_validation_error());
    }
    return Notifier(config, std::make_shared<EventQueue>(config.max_events, config.max_bytes));
}

Notifier::Notifier(NotifyConfig config, std::shared_ptr<EventQueue> queue)
    : config_(config), queue_(std::move(queue)) {}

Notifier::Notifier(Notifier&&) noexcept = default;

Notifier::~Notifier() {
    if (!queue_) {
        return; // moved from
    }
    // The worker's last pushes and its handle's release must not reach the queue.
    queue_->retire_generation();
    // Closes the command channel, wakes the thread and joins it, so the destructor waits until the
    // thread has ended.
    worker_.reset();
}

Result<void> Notifier::watch(std::span<const WatchRoot> roots) {
    // Checked before anything changes: a relative path leaves the current roots and worker as they
    // were.
    auto wanted = uncovered_roots(roots);
    if (!wanted) {
        return take_error(wanted);
    }
    bool failed = queue_->failed();
    // A failed queue rules out this shortcut, so asking again for the same roots sets the watches
    // up anew.
    if (same_roots(*wanted, roots_) && !failed) {
        return {};
    }
    // The running worker is kept only if the queue has not failed and there is still something to
    // watch; in the other cases it is stopped below.
    bool replace = worker_ && !wanted->empty() && !failed;
    // The new generation begins before the old worker is joined. Only start_worker uses the
    // number, since a worker that is kept goes on with the handle it already has.
    std::uint64_t generation = queue_->begin_watch(!replace);
    // Both paths below read the wanted set from roots_, so it has to be stored first.
    roots_ = std::move(*wanted);
    if (!replace) {
        worker_.reset();
    }
    queue_->wake();
    if (roots_.empty()) {
        return {};
    }
    Result<void> done = replace ? replace_watches() : start_worker(generation);
    if (!done) {
        // After a failure on either path no worker is left, and synchronize() answers
        // CannotSynchronize until a later watch() starts one.
        queue_->fail_watch();
        worker_.reset();
    }
    return done;
}

std::expected<Synchronized, SyncRefusal>
Notifier::synchronize(std::string_view marker_dir, std::chrono::steady_clock::time_point deadline,
                      std::uint64_t expected_reset_count) {
    // Nothing is watched, or the last watch() failed, so there is no thread to ask.
    if (!worker_) {
        return std::unexpected(SyncRefusal::CannotSynchronize);
    }
    // Tested before the command is offered, so an expired request does not take up the worker's
    // single slot.
    if (std::chrono::steady_clock::now() >= deadline) {
        return std::unexpected(SyncRefusal::TimedOut);
    }
    auto [reply_sender, reply] = utils::one_slot_channel<SyncReply>();
    utils::Sender<WorkerCommand>* commands = worker_->commands();
    if (commands == nullptr) {
        return std::unexpected(SyncRefusal::Failed);
    }
    // Offered, not sent: a worker busy with another command fails this
    // request rather than hold up the caller.
    auto offered = commands->try_send(Sync{.reply = std::move(reply_sender),
                                           .marker_dir = std::string(marker_dir),
                                           .deadline = deadline,
                                           .expected_reset_count = expected_reset_count});
    if (offered.status != utils::SendStatus::Sent || !worker_->wake()) {
        return std::unexpected(SyncRefusal::Failed);
    }
    // A reply sent after the deadline goes with the channel.
    utils::Recv<SyncReply> answer = reply.recv_until(deadline);
    // A channel that closes without an answer means the worker let go of the request, and that
    // counts as Failed, not as a timeout.
    if (answer.status != utils::RecvStatus::Received) {
        return std::unexpected(answer.status == utils::RecvStatus::TimedOut ? SyncRefusal::TimedOut
                                                                            : SyncRefusal::Failed);
    }
    if (const auto* refused = std::get_if<NotSynchronized>(&*answer.value)) {
        return std::unexpected(refused->reason);
    }
    return std::get<Synchronized>(*answer.value);
}

// Has no deadline, unlike synchronize(): the send waits for a free slot, and the receive waits
// until the worker answers or drops its end of the reply channel. The caller turns any error into
// a full stop of the worker.
Result<void> Notifier::replace_watches() {
    auto [reply, answer] = utils::one_slot_channel<Result<void>>();
    if (worker_->commands() == nullptr) {
        return std::unexpected(conflict("inotify worker stopped"));
    }
    // roots_ is copied, because watch() compares the next request with it.
    if (!worker_->send(ReplaceWatches{.roots = roots_, .reply = std::move(reply)})) {
        return std::unexpected(conflict_over("inotify stopped before replacing watches",
                                             utils::send_on_closed_channel()));
    }
    if (auto woken = worker_->wake(); !woken) {
        return std::unexpected(error::raise_over(
            error::Message("could not wake inotify to replace watches"), std::move(woken.error())));
    }
    std::optional<Result<void>> result = answer.recv();
    // Empty when the worker destroyed its reply end without answering, for example because the
    // thread ended.
    if (!result) {
        return std::unexpected(
            conflict_over("inotify stopped while replacing watches", receive_on_closed_channel()));
    }
    return std::move(*result);
}

Result<void> Notifier::start_worker(std::uint64_t generation) {
    auto handle = std::make_shared<QueueHandle>(queue_, generation);
    // Nonblocking, so a write to a full counter returns with an error instead of holding up the
    // caller.
    auto wakeup = std::make_shared<utils::OwnedFd>(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!*wakeup) {
        return std::unexpected(
            error::raise_over(error::Message("could not create inotify worker wakeup"),
                              error::IoError::last_os_error()));
    }
    auto [commands, command_end] = utils::one_slot_channel<WorkerCommand>();
    auto [init_reply, init_result] = utils::one_slot_channel<Result<void>>();
    // The queue handle is moved and the wakeup shared: no reference to the handle remains here, so
    // its release lies with the worker's side, while the notifier keeps the eventfd to wake the
    // thread.
    WorkerStart start{.init_reply = std::move(init_reply),
                      .commands = std::move(command_end),
                      .roots = roots_,
                      .queue = std::move(handle),
                      .wakeup = wakeup};
    // `mutable` lets the lambda move the start data out; the channel ends then belong to
    // worker_main and close when it lets go of them.
    auto thread = utils::NamedThread::start(
        std::string(kWorkerThreadName),
        [start = std::move(start)]() mutable { worker_main(std::move(start)); });
    if (!thread) {
        return std::unexpected(error::raise_over(
            error::Message("could not start the inotify worker"), std::move(thread.error())));
    }
    // Wrapped before the wait below, so that each way out of this function joins the thread.
    auto worker =
        std::make_unique<InotifyWorker>(std::move(commands), std::move(wakeup), std::move(*thread));
    // Blocks until the worker reports how its setup went, which lets watch() return setup errors
    // directly.
    std::optional<Result<void>> result = init_result.recv();
    if (!result) {
        worker.reset();
        return std::unexpected(
            conflict_over("inotify stopped during initialization", receive_on_closed_channel()));
    }
    if (!*result) {
        worker.reset();
        return take_error(*result);
    }
    // Stored only after a successful report, so a worker still starting up, or one that failed to,
    // is not seen by synchronize().
    worker_ = std::move(worker);
    return {};
}

} // namespace zev::notify
