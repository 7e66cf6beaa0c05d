#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "notify/event_queue.hpp"
#include "server/change_log.hpp"
#include "utils/clock.hpp"

namespace zev::server {

// The server thread's record of what it monitors and what it has seen. Only
// the server thread touches it. The watcher that feeds it lives beside it in
// `Monitor` (monitor.hpp).
// The longest wait between two failed registrations of the watches.
inline constexpr utils::Duration kMaxRetryBackoff = std::chrono::minutes(5);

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
    // first, doubled by every failure up to `kMaxRetryBackoff`, so that a
    // registration that keeps failing does not walk the tree every few
    // seconds for ever; back to `retry_interval` after a success.
    std::optional<utils::Duration> retry_backoff;
    // The watches are known to cover the whole worktree.
    bool coverage_complete = false;
    // The worktree or an extra root was deleted or moved away.
    bool root_removed = false;

    // Clears coverage and schedules a registration at `when` unless one is pending.
    void lose_coverage(utils::Instant when);
    // Clears coverage and schedules a registration at `when` at the latest.
    void lose_coverage_by(utils::Instant when);
};

// Applies one drain: a reset or a changed reset counter starts a new epoch,
// events become recorded paths, and every doubt becomes a new epoch.
void apply_events(MonitorState& state, notify::Drain& drain, utils::Instant now);

} // namespace zev::server
