#pragma once

#include <optional>
#include <string>

#include "error/result.hpp"
#include "notify/notifier.hpp"
#include "server/monitor_state.hpp"
#include "utils/clock.hpp"

namespace zev::server {

// The server thread's state and the watcher that feeds it. The notifier is
// declared last so that it goes first: its worker is stopped and joined
// before anything it reports into is released.
struct Monitor {
    MonitorState state;
    notify::Notifier notifier;
};

// The device and inode of the directory at `path` (links followed), or none
// when it is not a directory or cannot be read.
std::optional<DirIdentity> directory_identity(const std::string& path);

// Whether a registration may make the cookie directory and its
// administrative parent, or finds them there.
enum class CookieDir { Make, MustExist };

// Prepares the cookie directory (clearing markers a crashed daemon left) and
// hands the whole watch set to the notifier.
Result<void> register_coverage(Monitor& monitor, CookieDir cookie_dir);

// Who runs a tick: the event loop on its own account, or a query that a
// client waits on.
enum class TickFor { Pass, Query };

// How often the event loop looks at the endpoint, the roots and the Git
// directory itself while coverage is lost: the watcher may report nothing
// until it is registered again, which a lost cookie directory leaves to a query.
inline constexpr utils::Duration kDeafLookInterval = std::chrono::milliseconds(200);

// One maintenance step: drain and apply, trim, and register the watches
// again when due: only while the Git directory is still the one we started
// in and holds HEAD (once it is gone, the root counts as removed). A lost
// cookie directory is made again only for a query, and only once deletions
// under the Git directory have been quiet for `kDeletionQuiet`: a pass never
// makes anything in a Git directory that may be being deleted. True when the
// queue still held events after the drain.
bool tick(Monitor& monitor, utils::Instant now, TickFor purpose);

// When the event loop must run its next pass, whatever else wakes it: a due
// registration, or the next look while coverage is lost. None when only
// activity need wake it.
std::optional<utils::Instant> next_pass_at(const MonitorState& state, utils::Instant now);

enum class FenceOutcome { Success, Failure, FailureLostCoverage };

// Proves, with a marker the worker must see, that every change made before
// the query is in the change log. Loss of coverage is applied to the state.
FenceOutcome fence(Monitor& monitor, utils::Instant now_q, utils::Instant deadline);

} // namespace zev::server
