#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "notify/event_queue.hpp"
#include "server/change_log.hpp"
#include "utils/clock.hpp"

namespace zev::server {

// How long deletions under the Git directory must have been quiet before a
// lost cookie directory is made again: a `rm -rf` of the repository that
// took it must be done by then, and must not find it back half way.
inline constexpr utils::Duration kDeletionQuiet = std::chrono::milliseconds(300);

// A directory's device and inode: a name can come back as another directory.
struct DirIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    friend bool operator==(const DirIdentity&, const DirIdentity&) = default;
};

// The server thread's record of what it monitors and what it has seen. Only
// the server thread touches it. The watcher that feeds it lives beside it in
// `Monitor` (monitor.hpp).
struct MonitorState {
    explicit MonitorState(ChangeLog log) : change_log(std::move(log)) {}

    // The queue's reset counter as of the last drain applied; none before the first.
    std::optional<std::uint64_t> last_reset_count;
    // Canonical worktree; recorded paths are relative to it.
    std::string worktree;
    // Paths at or below these are never recorded; their removal ends the daemon.
    std::vector<std::string> extra_roots;
    // Where the query fence makes its markers.
    std::string cookie_dir;
    // The private Git directory that holds `cookie_dir`, and its identity at
    // startup: the cookie directory is made again only inside that very
    // directory, and only while it still holds HEAD.
    std::string git_dir;
    std::optional<DirIdentity> git_dir_identity;
    // The resolved endpoint path.
    std::string endpoint;
    bool precompose_unicode = false;
    bool ignore_case = false;
    ChangeLog change_log;
    utils::Duration fence_timeout = std::chrono::seconds(1);
    utils::Duration retry_interval = std::chrono::seconds(5);
    // When the next registration of the watches is due.
    std::optional<utils::Instant> reregister_at;
    // The wait after the next failed registration: `retry_interval` at
    // first (`kDeletionQuiet` when the Git directory lacks HEAD), doubled
    // by every failure up to five minutes, so that a registration that
    // keeps failing does not walk the tree every few seconds for ever; none
    // again after a success.
    std::optional<utils::Duration> retry_backoff;
    // `kDeletionQuiet` after the last deletion seen under the Git directory.
    std::optional<utils::Instant> deletions_quiet_at;
    // A due registration found the cookie directory missing; it makes it
    // again only from `deletions_quiet_at` on.
    bool cookie_dir_lost = false;
    // The watches are known to cover the whole worktree.
    bool coverage_complete = false;
    // The worktree or an extra root was deleted or moved away.
    bool root_removed = false;

    // Clears coverage and schedules a registration at `when` unless one is pending.
    void lose_coverage(utils::Instant when);
};

// Applies one drain: a reset or a changed reset counter starts a new epoch,
// events become recorded paths, and every doubt becomes a new epoch.
void apply_events(MonitorState& state, notify::Drain& drain, utils::Instant now);

} // namespace zev::server
