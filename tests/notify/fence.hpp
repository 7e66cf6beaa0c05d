/*
 * Lets a test wait until the notifier has reported what happened before the call. fence asks for a
 * synchronisation point under the queue's current reset count, then drains into the caller's
 * Drained until that point is reached, the reset count moves or time runs out. ask_sync bypasses
 * the notifier's own synchronize and hands back the worker's raw reply.
 */
#pragma once

#include <chrono>
#include <string>

#include "notify/inotify_worker.hpp"
#include "notify/notifier.hpp"
#include "queue_probe.hpp"

namespace zev::notify::testing {

enum class FenceOutcome { Success, Failure, CoverageLost };

// What the server does before it answers a query: ask the worker for a
// synchronisation point and drain until it has been applied.
inline FenceOutcome fence(Notifier& notifier, const std::string& marker_dir, Drained& into,
                          std::chrono::steady_clock::duration timeout = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    SyncState state = notifier.queue()->sync_state();
    if (state.failed) {
        return FenceOutcome::CoverageLost;
    }
    auto point = notifier.synchronize(marker_dir, deadline, state.reset_count);
    if (!point) {
        return point.error() == SyncRefusal::CannotSynchronize ? FenceOutcome::Failure
                                                               : FenceOutcome::CoverageLost;
    }
    for (;;) {
        Drain drain = notifier.queue()->drain();
        std::uint64_t resets = drain.reset_count;
        std::uint64_t last = drain.last_sequence;
        // Added before the checks, so a fence that fails still leaves what it drained in `into`.
        // The two numbers are copied out first because the drain is moved from here.
        into.add(std::move(drain));
        if (resets != point->reset_count) {
            return FenceOutcome::Failure;
        }
        // A drain may run past the point: with the point at 12, one that ends at 15 succeeds.
        if (last >= point->sequence) {
            return FenceOutcome::Success;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return FenceOutcome::Failure;
        }
    }
}

// The worker's answer to one `Sync`, sent the way the fence sends it.
inline std::optional<SyncReply> ask_sync(Notifier& notifier, const std::string& marker_dir,
                                         std::chrono::steady_clock::time_point deadline,
                                         std::uint64_t expected_reset_count) {
    auto [reply, answer] = utils::one_slot_channel<SyncReply>();
    InotifyWorker* worker = notifier.worker();
    // Tested in this order so that recv is reached only with a command sent and the worker woken
    // to answer it.
    if (worker == nullptr ||
        !worker->send(Sync{.reply = std::move(reply),
                           .marker_dir = marker_dir,
                           .deadline = deadline,
                           .expected_reset_count = expected_reset_count}) ||
        !worker->wake()) {
        return std::nullopt;
    }
    return answer.recv();
}

} // namespace zev::notify::testing
