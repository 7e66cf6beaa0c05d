#pragma once

#include "error/result.hpp"
#include "notify/event_queue.hpp"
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

// Prepares the cookie directory (clearing markers a crashed daemon left) and
// hands the whole watch set to the notifier.
Result<void> register_coverage(Monitor& monitor);

// One maintenance step: drain and apply, trim, and register the watches
// again when due. True when the queue still held events after the drain.
bool tick(Monitor& monitor, utils::Instant now);

// Applies one drain; after a reset or an error, checks that every root still exists.
void apply_batches(MonitorState& state, notify::Drain drain, utils::Instant now);

enum class FenceOutcome { Success, Failure, FailureLostCoverage };

// Proves, with a marker the worker must see, that every change made before
// the query is in the change log. Loss of coverage is applied to the state.
FenceOutcome fence(Monitor& monitor, utils::Instant now_q, utils::Instant deadline);

} // namespace zev::server
