#include "server/monitor.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/panic.hpp"
#include "path/components.hpp"
#include "path/path_buffer.hpp"

namespace zev::server {
namespace {

using error::IoError;
using error::Message;

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<void> prepare_directory(const std::string& path, CookieDir how) {
    if (how == CookieDir::MustExist) {
        if (is_directory(path)) {
            return {};
        }
        return std::unexpected(
            error::raise_over(Message("preparing the native synchronization directory"),
                              IoError::from_errno(ENOENT)));
    }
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

void add_parent(std::vector<notify::WatchRoot>& roots, std::string_view path) {
    if (auto parent = path::parent(path)) {
        roots.push_back(notify::WatchRoot{std::string(*parent), false});
    }
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Notes a removed root when the worktree or an extra root is gone.
void check_roots(MonitorState& state) {
    if (!exists(state.settings().worktree)) {
        state.note_root_removed();
        return;
    }
    for (const std::string& root : state.settings().extra_roots) {
        if (!exists(root)) {
            state.note_root_removed();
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

// The Git directory is missing, or another directory stands at its path.
bool git_dir_gone(const MonitorSettings& settings) {
    std::optional<DirIdentity> identity = directory_identity(settings.git_dir);
    return !identity || identity != settings.git_dir_identity;
}

// As discovery recognises one: HEAD in the Git directory, "objects" and
// "refs" directories in the common one.
bool is_repository(const RepositoryEntries& entries) {
    return exists(entries.head) && is_directory(entries.objects) && is_directory(entries.refs);
}

// Whether the Git directory is still the one the daemon started with and
// still a repository, and, while coverage is lost, whether every root is
// still there: what a pass cannot learn from a watcher that may be deaf.
void look(MonitorState& state, utils::Instant now) {
    if (!state.coverage_complete()) {
        check_roots(state);
    }
    if (state.root_removed()) {
        return;
    }
    if (git_dir_gone(state.settings())) {
        state.note_root_removed();
        state.start_new_epoch();
        return;
    }
    state.note_repository_look(is_repository(state.repository_entries()), now);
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

Result<void> register_coverage(Monitor& monitor, CookieDir cookie_dir) {
    const MonitorSettings& settings = monitor.state.settings();
    auto admin = path::parent(settings.cookie_dir);
    error::check_invariant(admin.has_value(), "cookie directory has an administrative parent");
    if (auto made = prepare_directory(std::string(*admin), cookie_dir); !made) {
        return made;
    }
    if (auto made = prepare_directory(settings.cookie_dir, cookie_dir); !made) {
        return made;
    }
    notify::remove_stale_markers(settings.cookie_dir);

    std::vector<notify::WatchRoot> roots;
    roots.push_back({settings.worktree, true});
    roots.push_back({settings.cookie_dir, true});
    // Where the Git directory lies outside the worktree (a submodule's, a
    // linked worktree's), its endpoint or HEAD going would wake nobody.
    roots.push_back({settings.git_dir, false});
    add_parent(roots, settings.worktree);
    for (const std::string& root : settings.extra_roots) {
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
    state.trim_change_log(now);
    bool due = state.reregister_at() && now >= *state.reregister_at();
    if (state.root_removed() || !due) {
        return more;
    }
    // Walking a half-deleted tree would only fail later.
    look(state, now);
    if (state.root_removed() || state.not_a_repository_since()) {
        return more;
    }
    if (register_coverage(monitor, CookieDir::MustExist)) {
        state.complete_coverage();
    } else {
        state.fail_registration(now);
        // A root removed while its removal raced the check after a lost
        // watch would otherwise only make every later attempt fail: the
        // broken watcher reports nothing more.
        check_roots(state);
    }
    return more;
}

void look_at_repository(MonitorState& state, utils::Instant now) {
    if (state.repository_look_due(now)) {
        look(state, now);
    }
}

std::optional<utils::Instant> next_pass_at(const MonitorState& state, utils::Instant now) {
    std::optional<utils::Instant> at;
    auto no_later_than = [&at](utils::Instant instant) {
        at = at ? std::min(*at, instant) : instant;
    };
    if (auto since = state.not_a_repository_since()) {
        // No registration meanwhile: the grace's end decides.
        no_later_than(*since + kNotARepositoryGrace);
    } else if (state.reregister_at()) {
        no_later_than(*state.reregister_at());
    }
    if (!state.coverage_complete()) {
        no_later_than(now + kDeafLookInterval);
    }
    return at;
}

FenceOutcome fence(Monitor& monitor, utils::Instant now_q, utils::Instant deadline) {
    MonitorState& state = monitor.state;
    auto lost = [&] {
        state.lose_coverage_retry_later(now_q);
        return FenceOutcome::FailureLostCoverage;
    };

    notify::SyncState sync = monitor.notifier.queue()->sync_state();
    if (sync.failed) {
        return lost();
    }
    auto synced =
        monitor.notifier.synchronize(state.settings().cookie_dir, deadline, sync.reset_count);
    if (!synced) {
        // Without a worker, or without one that can vouch for the cookie
        // directory, no answer is proven; the watches themselves are not in doubt.
        if (synced.error() == notify::SyncRefusal::CannotSynchronize) {
            return FenceOutcome::Failure;
        }
        return lost();
    }
    while (true) {
        notify::Drain drain = monitor.notifier.queue()->drain();
        std::uint64_t reset_count = drain.reset_count;
        std::uint64_t last_sequence = drain.last_sequence;
        apply_batches(state, std::move(drain), now_q);
        if (reset_count != synced->reset_count || !state.coverage_complete() ||
            state.root_removed()) {
            return FenceOutcome::Failure;
        }
        if (last_sequence >= synced->sequence) {
            return FenceOutcome::Success;
        }
        if (utils::Clock::now() >= deadline) {
            return FenceOutcome::Failure;
        }
    }
}

} // namespace zev::server
