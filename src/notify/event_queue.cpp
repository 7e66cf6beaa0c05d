/*
 * Buffers change events between a producer and a consumer under one mutex, with limits on count
 * and bytes. A QueueHandle pushes batches and drain takes them out in sequence order; when a batch
 * does not fit, the contents are dropped and a reset is recorded in their place. A handle acts
 * only while its generation equals the queue's, so raising the generation silences the old
 * producer. The wake callback and the destruction of replaced callbacks happen outside the mutex,
 * which lets them call back into the queue.
 */
#include "notify/event_queue.hpp"

#include <limits>
#include <utility>

#include "error/exn.hpp"
#include "error/message.hpp"

namespace zev::notify {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// At most this many cost bytes per drain, after the first event.
constexpr std::uint64_t kDrainMaxBytes = 262'144;

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
    // Compares against the remaining distance, because computing a + b first could wrap around.
    return b > kMax - a ? kMax : a + b;
}

std::uint64_t mul_saturating(std::uint64_t a, std::uint64_t b) {
    // The zero test comes first to keep the division valid.
    return a != 0 && b > kMax / a ? kMax : a * b;
}

std::uint64_t room(std::uint64_t limit, std::uint64_t used) {
    return used >= limit ? 0 : limit - used;
}

} // namespace

std::uint64_t event_cost(const ChangeEvent& event) {
    // Uses capacity, not size, so reserved but unused storage counts too. One path slot holding a
    // string of capacity 15 costs 48 + 24 + 15 = 87.
    std::uint64_t cost = add_saturating(48, mul_saturating(24, event.paths.capacity()));
    for (const std::string& path : event.paths) {
        cost = add_saturating(cost, path.capacity());
    }
    return cost;
}

EventQueue::EventQueue(std::uint64_t max_events, std::uint64_t max_bytes)
    : max_events_(max_events), max_bytes_(max_bytes) {}

// The caller must hold mutex_. A newer reason replaces one not yet drained, but reset_count_ still
// counts both. Error, failed flag and generation are left alone.
void EventQueue::reset_locked(ResetReason reason) {
    events_.clear();
    pending_reset_ = reason;
    queued_bytes_ = 0;
    reset_count_ += 1;
    sequence_ += 1;
    pending_reset_sequence_ = sequence_;
}

Drain EventQueue::drain() {
    Drain out;
    std::lock_guard lock(mutex_);
    out.reset = std::exchange(pending_reset_, std::nullopt);
    if (out.reset) {
        // A reset empties the queue, so whatever is queued now came after it. The reset's number
        // is therefore taken first and the events below raise it: a reset at 8 followed by events
        // 9 and 10 drains with last_sequence 10.
        last_drained_sequence_ = pending_reset_sequence_;
    }
    pending_reset_sequence_ = 0;

    std::uint64_t taken_bytes = 0;
    while (!events_.empty()) {
        QueuedEvent& front = events_.front();
        // The first event is taken whatever it costs; otherwise one larger than the byte limit
        // would block the queue for good. After that, with 200000 bytes taken, an event of 70000
        // exceeds the remaining 62144 and waits for the next drain.
        if (!out.events.empty() && (out.events.size() >= kDrainMaxEvents ||
                                    front.cost > room(kDrainMaxBytes, taken_bytes))) {
            break;
        }
        taken_bytes = add_saturating(taken_bytes, front.cost);
        // Subtracts the cost stored at push, so the total returns exactly to what it was before
        // the event.
        queued_bytes_ -= front.cost;
        last_drained_sequence_ = front.sequence;
        out.events.push_back(std::move(front.event));
        events_.pop_front();
    }

    out.error = std::exchange(error_, std::nullopt);
    out.reset_count = reset_count_;
    out.last_sequence = last_drained_sequence_;
    out.more_pending = !events_.empty();
    return out;
}

void EventQueue::set_wake(WakeCallback callback) {
    auto holder = std::make_shared<const WakeCallback>(std::move(callback));
    std::shared_ptr<const WakeCallback> old;
    {
        std::lock_guard lock(mutex_);
        old = std::exchange(wake_, std::move(holder));
    }
    // Destroyed after the lock is gone, since the captures of the old callback may run code of
    // their own.
    old.reset();
    wake();
}

void EventQueue::wake() {
    std::shared_ptr<const WakeCallback> callback;
    {
        std::lock_guard lock(mutex_);
        // The shared copy keeps the callback alive while it runs, even if set_wake replaces it
        // meanwhile.
        callback = wake_;
    }
    if (!callback || !*callback) {
        return;
    }
    try {
        (*callback)();
    } catch (...) {
        error::Error failure = error::make_error(
            error::Message("filesystem notification wake callback panicked and was disabled"));
        std::lock_guard lock(mutex_);
        // Only the callback that failed is removed; a newer one stays.
        if (wake_ == callback) {
            wake_.reset();
        }
        error_ = std::move(failure);
    }
}

SyncState EventQueue::sync_state() const {
    std::lock_guard lock(mutex_);
    return SyncState{.failed = failed_, .reset_count = reset_count_};
}

std::uint64_t EventQueue::begin_watch(bool restart) {
    std::lock_guard lock(mutex_);
    // Without a restart the generation stays, so the running producer's handle remains valid
    // across the reset.
    if (restart) {
        generation_ += 1;
    }
    reset_locked(ResetReason::WatchesReplaced);
    failed_ = false;
    return generation_;
}

bool EventQueue::failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

void EventQueue::fail_watch() {
    std::lock_guard lock(mutex_);
    failed_ = true;
    // Later pushes from the current handle are now ignored, and its destruction no longer reports
    // a stopped backend. Events already queued stay.
    generation_ += 1;
}

void EventQueue::retire_generation() {
    std::lock_guard lock(mutex_);
    generation_ += 1;
}

std::uint64_t EventQueue::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

QueueHandle::QueueHandle(std::shared_ptr<EventQueue> queue, std::uint64_t generation)
    : queue_(std::move(queue)), generation_(generation) {}

QueueHandle::~QueueHandle() {
    mark_stopped();
}

void QueueHandle::push(std::vector<ChangeEvent> events, std::optional<ResetReason> reason,
                       std::optional<error::Error> error) {
    EventQueue& q = *queue_;
    {
        std::unique_lock lock(q.mutex_);
        if (generation_ != q.generation_) {
            lock.unlock();
            return; // events and error are destroyed outside the lock
        }
        // Has to precede the batch: a reset after it would wipe out the events just added.
        if (reason) {
            q.reset_locked(*reason);
        }
        if (error) {
            q.error_ = std::move(error);
            q.failed_ = true;
        }
        std::uint64_t total = 0;
        std::vector<std::uint64_t> costs;
        costs.reserve(events.size());
        for (const ChangeEvent& event : events) {
            costs.push_back(event_cost(event));
            total = add_saturating(total, costs.back());
        }
        // Checked for the whole batch before anything is stored. With a limit of 10 events and 8
        // queued, a batch of 3 exceeds the room of 2, so the 8 are dropped as well and
        // LimitsExceeded replaces a reason set above.
        if (events.size() > room(q.max_events_, q.events_.size()) ||
            total > room(q.max_bytes_, q.queued_bytes_)) {
            q.reset_locked(ResetReason::LimitsExceeded);
        } else {
            q.queued_bytes_ += total;
            for (std::size_t i = 0; i < events.size(); ++i) {
                q.sequence_ += 1;
                q.events_.push_back({std::move(events[i]), costs[i], q.sequence_});
            }
            events.clear();
        }
    }
    q.wake();
}

bool QueueHandle::still_current(std::uint64_t expected_reset_count) const {
    const EventQueue& q = *queue_;
    std::lock_guard lock(q.mutex_);
    return generation_ == q.generation_ && q.reset_count_ == expected_reset_count && !q.failed_;
}

SyncReply QueueHandle::sync_point(std::uint64_t expected_reset_count) const {
    const EventQueue& q = *queue_;
    std::lock_guard lock(q.mutex_);
    if (generation_ != q.generation_ || q.reset_count_ != expected_reset_count || q.failed_) {
        return NotSynchronized{SyncRefusal::Failed};
    }
    // A consumer whose drain reports at least this last_sequence has passed everything queued
    // before this point.
    return Synchronized{.reset_count = q.reset_count_, .sequence = q.sequence_};
}

void QueueHandle::mark_stopped() {
    EventQueue& q = *queue_;
    {
        std::lock_guard lock(q.mutex_);
        // A producer that was already replaced or retired must not reset the queue of its
        // successor.
        if (generation_ != q.generation_) {
            return;
        }
        q.reset_locked(ResetReason::BackendStopped);
        q.failed_ = true;
        // An error still waiting for the consumer is kept, as it may tell why the producer
        // stopped.
        if (!q.error_) {
            q.error_ = error::make_error(error::Message("filesystem notification backend stopped")
                                             .with_class(error::ErrorClass::conflict()));
        }
    }
    q.wake();
}

} // namespace zev::notify
