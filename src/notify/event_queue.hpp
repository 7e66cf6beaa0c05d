#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "error/error.hpp"
#include "notify/change_event.hpp"
#include "notify/sync_reply.hpp"

namespace zev::notify {

// The result of one drain, handed to the consumer by value.
struct Drain {
    std::optional<error::Error> error;
    std::vector<ChangeEvent> events;
    std::uint64_t reset_count = 0;
    std::uint64_t last_sequence = 0;
    bool more_pending = false;
    std::optional<ResetReason> reset;
};

// The failed flag and the reset counter, read together.
struct SyncState {
    bool failed = false;
    std::uint64_t reset_count = 0;
};

// At most this many events per drain.
inline constexpr std::size_t kDrainMaxEvents = 256;

// Queue cost of an event: its bookkeeping plus the storage its paths hold.
std::uint64_t event_cost(const ChangeEvent& event);

// The bounded hand-off between the watcher (producer) and the server
// (consumer). Every queued event and every reset consumes a sequence number;
// a generation lets the queue ignore producers of a replaced worker.
class EventQueue {
  public:
    using WakeCallback = std::function<void()>;

    EventQueue(std::uint64_t max_events, std::uint64_t max_bytes);
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    Drain drain();
    // Installs the consumer's wake callback (callable from any thread), then wakes once.
    void set_wake(WakeCallback callback);
    // Invokes the wake callback, never under the lock. A callback that throws
    // is disabled and its failure is handed to the next drain.
    void wake();
    SyncState sync_state() const;

    // Watch-set bookkeeping of the Notifier. `begin_watch` raises the
    // generation when a worker is about to be (re)started, records
    // `WatchesReplaced`, clears the failed flag and returns the generation.
    std::uint64_t begin_watch(bool restart);
    bool failed() const;
    // A watch failed: the queue is failed and the current producer retired.
    void fail_watch();
    // Retires the current producer generation.
    void retire_generation();
    std::uint64_t generation() const;

  private:
    friend class QueueHandle;
    struct QueuedEvent {
        ChangeEvent event;
        std::uint64_t cost;
        std::uint64_t sequence;
    };

    void reset_locked(ResetReason reason);

    mutable std::mutex mutex_;
    std::optional<error::Error> error_;
    std::deque<QueuedEvent> events_;
    std::uint64_t max_events_;
    std::uint64_t max_bytes_;
    std::optional<ResetReason> pending_reset_;
    std::uint64_t pending_reset_sequence_ = 0;
    std::uint64_t queued_bytes_ = 0;
    std::uint64_t reset_count_ = 0;
    std::uint64_t sequence_ = 0;
    std::uint64_t last_drained_sequence_ = 0;
    std::uint64_t generation_ = 0;
    std::shared_ptr<const WakeCallback> wake_;
    bool failed_ = false;
};

// The producer's handle: the queue plus the generation it was made for.
// Releasing it reports that the producer of that generation has stopped.
class QueueHandle {
  public:
    QueueHandle(std::shared_ptr<EventQueue> queue, std::uint64_t generation);
    QueueHandle(const QueueHandle&) = delete;
    QueueHandle& operator=(const QueueHandle&) = delete;
    ~QueueHandle();

    // Takes the batch whole or not at all; a reason resets first, an error
    // is stored for the consumer and marks the queue failed.
    void push(std::vector<ChangeEvent> events, std::optional<ResetReason> reason,
              std::optional<error::Error> error);
    // The queue's reset counter and sequence, if this producer is current,
    // the counter is still `expected_reset_count` and the queue is not failed.
    SyncReply sync_point(std::uint64_t expected_reset_count) const;
    // The same test without an answer.
    bool still_current(std::uint64_t expected_reset_count) const;

    std::uint64_t generation() const { return generation_; }
    const std::shared_ptr<EventQueue>& queue() const { return queue_; }

  private:
    void mark_stopped();

    std::shared_ptr<EventQueue> queue_;
    std::uint64_t generation_;
};

} // namespace zev::notify
