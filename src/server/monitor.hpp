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
// administrative parent (at startup only), or must find them there: once the
// daemon runs, whoever removed them may be deleting the whole repository.
enum class CookieDir { Make, MustExist };

// Prepares the cookie directory (clearing markers a crashed daemon left) and
// hands the whole watch set to the notifier.
Result<void> register_coverage(Monitor& monitor, CookieDir cookie_dir);

// One maintenance step: drain and apply, trim, and register the watches
// again when due, finding the cookie directory or failing, never making it;
// not while the Git directory is no repository, which it looks at first.
// True when the queue still held events after the drain.
bool tick(Monitor& monitor, utils::Instant now);

// How often the event loop looks at the roots while coverage is lost: the
// watcher may report nothing until it is registered again.
inline constexpr utils::Duration kDeafLookInterval = std::chrono::milliseconds(200);

// The event loop's look at the repository, on a pass where one is due (see
// `kRepositoryLookInterval`), a few `stat` calls: whether the Git directory is
// still the one it started with and still a repository (HEAD in it, "objects"
// and "refs" in its common directory), and, while coverage is lost, whether
// every root is still there.
void look_at_repository(MonitorState& state, utils::Instant now);

// When the event loop must run its next pass, whatever else wakes it: a due
// registration, the next look while coverage is lost, the end of the grace
// of a Git directory that is no repository. None when only activity need
// wake it.
std::optional<utils::Instant> next_pass_at(const MonitorState& state, utils::Instant now);

enum class FenceOutcome { Success, Failure, FailureLostCoverage };

// Proves, with a marker the worker must see, that every change made before
// the query is in the change log. Loss of coverage is applied to the state.
FenceOutcome fence(Monitor& monitor, utils::Instant now_q, utils::Instant deadline);

} // namespace zev::server
