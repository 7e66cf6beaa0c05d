/*
 * Checks the event queue's accounting without a real watcher: a QueueHandle pushes batches of
 * events, with an optional reset reason and error, and drain takes them out. A reset throws away
 * what is queued and raises the reset count, and every event and reset uses up one sequence
 * number. Sync points return that number, so a reader knows how far it must drain. Pushed errors
 * mark the queue as failed. A handle counts only while its generation is current, and releasing
 * the current one records a stop.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "error/exn.hpp"
#include "error/message.hpp"
#include "notify/event_queue.hpp"

namespace zev::notify {
namespace {

ChangeEvent event(std::string path) {
    return ChangeEvent{.paths = {std::move(path)},
                       .path_kind = PathKind::Unknown,
                       .change_kind = ChangeKind::Modified};
}

// The paths run from /w/0 upwards, so no two events in a batch are equal.
std::vector<ChangeEvent> events(std::size_t count) {
    std::vector<ChangeEvent> out;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(event("/w/" + std::to_string(i)));
    }
    return out;
}

error::Error failure(const char* text) {
    return error::make_error(error::Message(text));
}

// The queue must be declared before the handle, whose initializer uses it. Generation 0 matches a
// queue on which begin_watch has not been called.
struct QueueTest : ::testing::Test {
    std::shared_ptr<EventQueue> queue = std::make_shared<EventQueue>(4096, 4'194'304);
    std::shared_ptr<QueueHandle> handle = std::make_shared<QueueHandle>(queue, 0);
    int wakes = 0;

    // set_wake calls the callback once while installing it, so the counter is cleared afterwards
    // to count only later wakes.
    void count_wakes() {
        queue->set_wake([this] { ++wakes; });
        wakes = 0;
    }
};

TEST_F(QueueTest, EmptyDrainReportsNothing) {
    Drain drain = queue->drain();
    EXPECT_TRUE(drain.events.empty());
    EXPECT_FALSE(drain.reset.has_value());
    EXPECT_FALSE(drain.error.has_value());
    EXPECT_FALSE(drain.more_pending);
    EXPECT_EQ(drain.last_sequence, 0u);
    EXPECT_EQ(drain.reset_count, 0u);
}

// Numbering runs on across batches: two events and then one give sequence 3, and the sync point
// names the same position.
TEST_F(QueueTest, EventsKeepOrderAndSequence) {
    handle->push({event("/w/a"), event("/w/b")}, std::nullopt, std::nullopt);
    handle->push({event("/w/c")}, std::nullopt, std::nullopt);
    Drain drain = queue->drain();
    ASSERT_EQ(drain.events.size(), 3u);
    EXPECT_EQ(drain.events[0].paths[0], "/w/a");
    EXPECT_EQ(drain.events[2].paths[0], "/w/c");
    EXPECT_EQ(drain.last_sequence, 3u);
    EXPECT_EQ(handle->sync_point(0), SyncReply(Synchronized{.reset_count = 0, .sequence = 3}));
}

// The first three events are discarded but keep their numbers, so a reader can tell that something
// was skipped. Only the latest reason is kept, while the count shows that there were two resets.
TEST_F(QueueTest, TwoResetsLeaveTheSecondReason) {
    handle->push(events(3), ResetReason::WatchesReplaced, std::nullopt);
    handle->push({}, ResetReason::CoverageLost, std::nullopt);
    Drain drain = queue->drain();
    EXPECT_EQ(drain.reset, ResetReason::CoverageLost);
    EXPECT_TRUE(drain.events.empty());
    EXPECT_EQ(drain.reset_count, 2u);
    // 1 reset + 3 events + 1 reset.
    EXPECT_EQ(drain.last_sequence, 5u);
}

// A push without events must still wake the reader, or the reset would go unnoticed. The final
// drain shows that a reason is handed out once and then cleared.
TEST_F(QueueTest, ReasonOnlyPushResetsAndWakes) {
    count_wakes();
    handle->push(events(2), std::nullopt, std::nullopt);
    handle->push({}, ResetReason::CoverageLost, std::nullopt);
    EXPECT_EQ(wakes, 2);
    Drain drain = queue->drain();
    EXPECT_EQ(drain.reset, ResetReason::CoverageLost);
    EXPECT_TRUE(drain.events.empty());
    EXPECT_EQ(drain.last_sequence, 3u);
    EXPECT_FALSE(queue->drain().reset.has_value());
}

// The limit is inclusive: 4095 + 1 = 4096 events fit, while 4095 + 2 = 4097 do not. An overflowing
// batch is not cut to size; it goes together with everything already queued.
TEST_F(QueueTest, BatchThatOverflowsTheEventLimitDropsEverything) {
    handle->push(events(4095), std::nullopt, std::nullopt);
    handle->push(events(1), std::nullopt, std::nullopt);
    EXPECT_FALSE(queue->sync_state().failed);
    EXPECT_EQ(queue->sync_state().reset_count, 0u);

    auto small = std::make_shared<EventQueue>(4096, 4'194'304);
    QueueHandle producer(small, 0);
    producer.push(events(4095), std::nullopt, std::nullopt);
    producer.push(events(2), std::nullopt, std::nullopt);
    Drain drain = small->drain();
    EXPECT_EQ(drain.reset, ResetReason::LimitsExceeded);
    EXPECT_TRUE(drain.events.empty());
    EXPECT_FALSE(drain.more_pending);
    // Later batches that fit are taken again.
    producer.push(events(1), std::nullopt, std::nullopt);
    EXPECT_EQ(small->drain().events.size(), 1u);
}

// The cost counts allocated capacity and not length. With capacities of 1 path and 15 characters
// it is 48 + 24 + 15 = 87, so the limit is 174. Two events fill it exactly and the third
// overflows. Had the pair already overflowed, the third would have been accepted and the queue
// would not be empty.
TEST_F(QueueTest, ByteLimitCountsPathCapacity) {
    ChangeEvent one = event("/w/x");
    std::uint64_t cost = event_cost(one);
    EXPECT_EQ(cost, 48 + 24 * one.paths.capacity() + one.paths[0].capacity());
    auto tight = std::make_shared<EventQueue>(100, 2 * cost);
    QueueHandle producer(tight, 0);
    producer.push({event("/w/x"), event("/w/y")}, std::nullopt, std::nullopt);
    producer.push({event("/w/z")}, std::nullopt, std::nullopt);
    Drain drain = tight->drain();
    EXPECT_EQ(drain.reset, ResetReason::LimitsExceeded);
    EXPECT_TRUE(drain.events.empty());
}

// Two resets come from one push: first the batch's own reason, then the overflow of 3 events
// against a limit of 2, whose reason is the one left. The dropped events take no sequence numbers,
// hence 2 and not 5. The error survives both resets.
TEST_F(QueueTest, OversizedBatchWithReasonAndErrorLeavesLimitsExceeded) {
    auto small = std::make_shared<EventQueue>(2, 4'194'304);
    QueueHandle producer(small, 0);
    producer.push(events(3), ResetReason::CoverageLost, failure("lost"));
    Drain drain = small->drain();
    EXPECT_EQ(drain.reset, ResetReason::LimitsExceeded);
    EXPECT_EQ(drain.reset_count, 2u);
    EXPECT_EQ(drain.last_sequence, 2u);
    ASSERT_TRUE(drain.error.has_value());
    EXPECT_EQ(drain.error->one_line(), "lost");
    EXPECT_TRUE(small->sync_state().failed);
}

// Of 300 events the first drain returns 256 and leaves 44. more_pending tells the reader to come
// back.
TEST_F(QueueTest, DrainIsBoundedByCountAndBytes) {
    handle->push(events(300), std::nullopt, std::nullopt);
    Drain first = queue->drain();
    EXPECT_EQ(first.events.size(), kDrainMaxEvents);
    EXPECT_TRUE(first.more_pending);
    Drain second = queue->drain();
    EXPECT_EQ(second.events.size(), 44u);
    EXPECT_FALSE(second.more_pending);
    EXPECT_EQ(second.last_sequence, 300u);

    // The long path uses up the byte allowance of one drain, so the small event waits although the
    // count is far from its bound.
    std::string huge(300'000, 'x');
    handle->push({event("/w/" + huge), event("/w/small")}, std::nullopt, std::nullopt);
    Drain big = queue->drain();
    ASSERT_EQ(big.events.size(), 1u);
    EXPECT_TRUE(big.more_pending);
    EXPECT_EQ(queue->drain().events.size(), 1u);
}

// begin_watch moves the queue to generation 1, which retires the fixture's handle. Its late push
// must leave no trace: no wake, reset or error. Even a sync point with the right reset count is
// refused.
TEST_F(QueueTest, OlderGenerationIsIgnored) {
    count_wakes();
    std::uint64_t generation = queue->begin_watch(true);
    EXPECT_EQ(generation, 1u);
    std::uint64_t resets = queue->sync_state().reset_count;
    wakes = 0;
    handle->push(events(2), ResetReason::CoverageLost, failure("late"));
    EXPECT_EQ(wakes, 0);
    EXPECT_EQ(queue->sync_state().reset_count, resets);
    EXPECT_FALSE(queue->sync_state().failed);
    EXPECT_EQ(handle->sync_point(resets), SyncReply(NotSynchronized{SyncRefusal::Failed}));
    handle.reset(); // a retired producer's release records nothing
    Drain drain = queue->drain();
    EXPECT_EQ(drain.reset, ResetReason::WatchesReplaced);
    EXPECT_FALSE(drain.error.has_value());
    EXPECT_FALSE(queue->sync_state().failed);
}

// Releasing the last reference to the handle is how a dying producer makes itself known, so
// readers learn that no more events will come.
TEST_F(QueueTest, ReleasingTheCurrentHandleRecordsBackendStopped) {
    handle.reset();
    Drain drain = queue->drain();
    EXPECT_EQ(drain.reset, ResetReason::BackendStopped);
    ASSERT_TRUE(drain.error.has_value());
    EXPECT_EQ(drain.error->one_line(), "filesystem notification backend stopped");
    EXPECT_TRUE(drain.error->has_class(error::ErrorClass::conflict()));
    EXPECT_TRUE(queue->sync_state().failed);
}

// Reason and error follow different rules: the newest reason replaces the older one, but the first
// error stays, as it is closer to the cause.
TEST_F(QueueTest, StopKeepsAnEarlierError) {
    handle->push({}, ResetReason::WorkerFailed, failure("worker broke"));
    handle.reset();
    Drain drain = queue->drain();
    EXPECT_EQ(drain.reset, ResetReason::BackendStopped);
    ASSERT_TRUE(drain.error.has_value());
    EXPECT_EQ(drain.error->one_line(), "worker broke");
}

// The callback throws on the call made by set_wake and is dropped at once, so the push does not
// call it again. The exception must not reach the producer. The error is reported, yet the queue
// has not failed and events still flow.
TEST_F(QueueTest, ThrowingWakeCallbackIsDisabled) {
    int calls = 0;
    queue->set_wake([&] {
        ++calls;
        throw std::runtime_error("boom");
    });
    EXPECT_EQ(calls, 1);
    handle->push(events(1), std::nullopt, std::nullopt);
    EXPECT_EQ(calls, 1);
    Drain drain = queue->drain();
    ASSERT_TRUE(drain.error.has_value());
    EXPECT_EQ(drain.error->one_line(),
              "filesystem notification wake callback panicked and was disabled");
    EXPECT_FALSE(queue->sync_state().failed);
    EXPECT_EQ(drain.events.size(), 1u);
}

// The reset count matches, so the pushed error alone causes the refusal. Asking twice shows that
// the answer does not clear the failure.
TEST_F(QueueTest, SyncPointRefusesAFailedQueue) {
    handle->push({}, std::nullopt, failure("bad"));
    EXPECT_EQ(handle->sync_point(0), SyncReply(NotSynchronized{SyncRefusal::Failed}));
    EXPECT_FALSE(handle->still_current(0));
    EXPECT_EQ(handle->sync_point(0), SyncReply(NotSynchronized{SyncRefusal::Failed}));
}

// The caller passes the reset count it last saw. One event and one reset make sequence 2, and
// after the reset only a caller that knows of it, passing 1, gets that position.
TEST_F(QueueTest, SyncPointRefusesAMovedResetCounter) {
    handle->push(events(1), std::nullopt, std::nullopt);
    EXPECT_EQ(handle->sync_point(0), SyncReply(Synchronized{.reset_count = 0, .sequence = 1}));
    handle->push({}, ResetReason::LimitsExceeded, std::nullopt);
    EXPECT_EQ(handle->sync_point(0), SyncReply(NotSynchronized{SyncRefusal::Failed}));
    EXPECT_EQ(handle->sync_point(1), SyncReply(Synchronized{.reset_count = 1, .sequence = 2}));
}

// last_sequence covers only what has been handed out, so draining until it reaches the sync point
// collects everything pushed before it. Here three drains end at 256, 512 and 600.
TEST_F(QueueTest, SequenceReachesEveryEarlierEvent) {
    handle->push(events(600), std::nullopt, std::nullopt);
    auto point = std::get<Synchronized>(handle->sync_point(0));
    std::size_t seen = 0;
    Drain drain;
    do {
        drain = queue->drain();
        seen += drain.events.size();
    } while (drain.last_sequence < point.sequence);
    EXPECT_EQ(seen, 600u);
    EXPECT_FALSE(drain.more_pending);
}

} // namespace
} // namespace zev::notify
