#include "server/monitor.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/panic.hpp"
#include "notify/worker.hpp"
#include "path/components.hpp"
#include "path/path_buffer.hpp"

namespace zev::server {
namespace {

using error::IoError;
using error::Message;

// The longest wait between two failed registrations of the watches.
constexpr utils::Duration kMaxRetryBackoff = std::chrono::minutes(5);

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<void> prepare_directory(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) {
        return {};
    }
    IoError cause = IoError::last_os_error();
    if (cause.kind() == error::IoErrorKind::AlreadyExists && is_directory(path)) {
        return {};
    }
    return std::unexpected(error::raise_over(
        Message("preparing the native synchronization directory"), std::move(cause)));
}

// Markers of a daemon that died in the middle of a fence; ours are all gone
// here, since the worker creates them only while the server waits in a fence.
void remove_stale_markers(const std::string& cookie_dir) {
    DIR* dir = ::opendir(cookie_dir.c_str());
    if (dir == nullptr) {
        return;
    }
    std::vector<std::string> stale;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name.starts_with(notify::kSyncMarkerPrefix)) {
            stale.emplace_back(name);
        }
    }
    ::closedir(dir);
    for (const std::string& name : stale) {
        ::unlink(path::join(cookie_dir, name).c_str());
    }
}

void add_parent(std::vector<notify::WatchRoot>& roots, std::string_view path) {
    if (auto parent = path::parent(path)) {
        roots.push_back(notify::WatchRoot{std::string(*parent), false});
    }
}

bool root_missing(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) != 0;
}

// Sets `root_removed` when the worktree or an extra root is gone.
void check_roots(MonitorState& state) {
    if (root_missing(state.worktree)) {
        state.root_removed = true;
        return;
    }
    for (const std::string& root : state.extra_roots) {
        if (root_missing(root)) {
            state.root_removed = true;
            return;
        }
    }
}

// Applies one drain; after a reset or an error, checks that every root still exists.
void apply_batches(MonitorState& state, notify::Drain drain, utils::Instant now) {
    bool check = drain.reset.has_value() || drain.error.has_value();
    apply_events(state, drain, now);
    if (check) {
        check_roots(state);
    }
}

enum class GitDirState { Intact, WithoutHead, Gone };

GitDirState inspect_git_dir(const MonitorState& state) {
    std::optional<DirIdentity> identity = directory_identity(state.git_dir);
    if (!identity || identity != state.git_dir_identity) {
        return GitDirState::Gone;
    }
    struct stat st {};
    if (::lstat(path::join(state.git_dir, "HEAD").c_str(), &st) != 0) {
        return GitDirState::WithoutHead;
    }
    return GitDirState::Intact;
}

// A registration that cannot be made now: the next attempt after
// `first_wait`, then after twice the last wait (at least `retry_interval`)
// up to five minutes, so that a registration that keeps failing does not
// walk the tree every few seconds for ever. Queries meanwhile get "/".
void postpone_registration(MonitorState& state, utils::Instant now, utils::Duration first_wait) {
    utils::Duration wait = state.retry_backoff.value_or(first_wait);
    state.coverage_complete = false;
    state.reregister_at = utils::checked_add(now, wait).value_or(utils::Instant::max());
    utils::Duration doubled = wait >= kMaxRetryBackoff / 2 ? kMaxRetryBackoff : wait * 2;
    state.retry_backoff = std::max(state.retry_interval, doubled);
    state.change_log.reset();
}

// Whether the registration may make the cookie directory now. A directory
// found missing is made again only once deletions under the Git directory,
// its own included, have been quiet for `kDeletionQuiet`: the registration
// waits until then.
bool cookie_dir_may_be_made(MonitorState& state, utils::Instant now) {
    if (is_directory(state.cookie_dir)) {
        return true;
    }
    if (!state.cookie_dir_lost) {
        state.cookie_dir_lost = true;
        utils::Instant quiet = now + kDeletionQuiet;
        if (!state.deletions_quiet_at || *state.deletions_quiet_at < quiet) {
            state.deletions_quiet_at = quiet;
        }
    }
    if (state.deletions_quiet_at && now < *state.deletions_quiet_at) {
        state.reregister_at = *state.deletions_quiet_at;
        return false;
    }
    return true;
}

} // namespace

std::optional<DirIdentity> directory_identity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return std::nullopt;
    }
    return DirIdentity{static_cast<std::uint64_t>(st.st_dev),
                       static_cast<std::uint64_t>(st.st_ino)};
}

Result<void> register_coverage(Monitor& monitor) {
    MonitorState& state = monitor.state;
    auto admin = path::parent(state.cookie_dir);
    error::check_invariant(admin.has_value(), "cookie directory has an administrative parent");
    if (auto made = prepare_directory(std::string(*admin)); !made) {
        return made;
    }
    if (auto made = prepare_directory(state.cookie_dir); !made) {
        return made;
    }
    remove_stale_markers(state.cookie_dir);

    std::vector<notify::WatchRoot> roots;
    roots.push_back({state.worktree, true});
    roots.push_back({state.cookie_dir, true});
    add_parent(roots, state.worktree);
    for (const std::string& root : state.extra_roots) {
        add_parent(roots, root);
    }
    if (auto watched = monitor.notifier.watch(roots); !watched) {
        return std::unexpected(error::raise_over(Message("registering complete worktree coverage"),
                                                 std::move(watched.error())));
    }
    return {};
}

bool tick(Monitor& monitor, utils::Instant now) {
    MonitorState& state = monitor.state;
    notify::Drain drain = monitor.notifier.queue()->drain();
    bool more = drain.more_pending;
    apply_batches(state, std::move(drain), now);
    state.change_log.trim(now);
    if (state.root_removed || !state.reregister_at || now < *state.reregister_at) {
        return more;
    }
    switch (inspect_git_dir(state)) {
    case GitDirState::Gone:
        state.root_removed = true;
        state.change_log.reset();
        return more;
    case GitDirState::WithoutHead:
        // Most likely half deleted; the next look comes soon, then backs off.
        postpone_registration(state, now, kDeletionQuiet);
        return more;
    case GitDirState::Intact:
        break;
    }
    if (!cookie_dir_may_be_made(state, now)) {
        return more;
    }
    if (register_coverage(monitor)) {
        state.coverage_complete = true;
        state.reregister_at.reset();
        state.retry_backoff.reset();
        state.cookie_dir_lost = false;
        state.deletions_quiet_at.reset();
    } else {
        postpone_registration(state, now, state.retry_interval);
        // A root removed while its removal raced the check after a lost
        // watch would otherwise only make every later attempt fail: the
        // broken watcher reports nothing more.
        check_roots(state);
    }
    return more;
}

FenceOutcome fence(Monitor& monitor, utils::Instant now_q, utils::Instant deadline) {
    MonitorState& state = monitor.state;
    auto lost = [&] {
        state.lose_coverage(now_q + state.retry_interval);
        return FenceOutcome::FailureLostCoverage;
    };

    notify::SyncState sync = monitor.notifier.queue()->sync_state();
    if (sync.failed) {
        return lost();
    }
    notify::InotifyWorker* worker = monitor.notifier.worker();
    if (worker == nullptr) {
        return FenceOutcome::Failure;
    }
    if (utils::Clock::now() >= deadline) {
        return lost();
    }
    auto [reply_sender, reply] = notify::one_slot_channel<notify::SyncReply>();
    notify::Sender<notify::WorkerCommand>* commands = worker->commands();
    if (commands == nullptr) {
        return lost();
    }
    auto offered = commands->try_send(notify::WorkerCommand(
        notify::Sync{std::move(reply_sender), state.cookie_dir, deadline, sync.reset_count}));
    if (offered.status != notify::SendStatus::Sent) {
        return lost();
    }
    if (!worker->wake()) {
        return lost();
    }
    auto answer = reply.recv_until(deadline);
    if (answer.status != notify::RecvStatus::Received) {
        return lost();
    }
    if (const auto* refused = std::get_if<notify::NotSynchronized>(&*answer.value)) {
        if (refused->reason == notify::SyncRefusal::CannotSynchronize) {
            return FenceOutcome::Failure;
        }
        return lost();
    }
    const auto& synced = std::get<notify::Synchronized>(*answer.value);
    while (true) {
        notify::Drain drain = monitor.notifier.queue()->drain();
        std::uint64_t reset_count = drain.reset_count;
        std::uint64_t last_sequence = drain.last_sequence;
        apply_batches(state, std::move(drain), now_q);
        if (reset_count != synced.reset_count || !state.coverage_complete || state.root_removed) {
            return FenceOutcome::Failure;
        }
        if (last_sequence >= synced.sequence) {
            return FenceOutcome::Success;
        }
        if (utils::Clock::now() >= deadline) {
            return FenceOutcome::Failure;
        }
    }
}

} // namespace zev::server
