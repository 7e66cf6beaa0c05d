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

// Prepares the cookie directory (clearing markers a crashed daemon left) and
// hands the whole watch set to the notifier.
Result<void> register_coverage(Monitor& monitor);

// One maintenance step: drain and apply, trim, and register the watches
// again when due: only while the Git directory is still the one we started
// in and holds HEAD (once it is gone, the root counts as removed), and, when
// the cookie directory has to be made again, only once deletions under the
// Git directory have been quiet for `kDeletionQuiet`. True when the queue
// still held events after the drain.
bool tick(Monitor& monitor, utils::Instant now);

enum class FenceOutcome { Success, Failure, FailureLostCoverage };

// Proves, with a marker the worker must see, that every change made before
// the query is in the change log. Loss of coverage is applied to the state.
FenceOutcome fence(Monitor& monitor, utils::Instant now_q, utils::Instant deadline);

} // namespace zev::server
