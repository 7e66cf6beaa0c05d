#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "error/message.hpp"

namespace zev::utils {

// A blocking channel with room for one value between one sender and one
// receiver. Each end notices when the other is gone: a receiver sees the
// channel closed once the sender is gone and the slot is empty; a sender gets
// its value back once the receiver is gone. A value still in the slot when
// the receiver goes is destroyed then, so nothing waits on a dropped message.

enum class SendStatus { Sent, Full, Closed };
enum class RecvStatus { Received, Empty, TimedOut, Closed };

template <class T> struct TrySend {
    SendStatus status;
    std::optional<T> value; // given back unless sent
};

template <class T> struct Recv {
    RecvStatus status;
    std::optional<T> value; // present when received
};

template <class T> class Sender;
template <class T> class Receiver;
template <class T> std::pair<Sender<T>, Receiver<T>> one_slot_channel();

namespace detail {
template <class T> struct ChannelState {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<T> slot;
    bool sender_alive = true;
    bool receiver_alive = true;
};
} // namespace detail

template <class T> class Sender {
  public:
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    ~Sender() { close(); }

    // Waits while the slot is taken; the value comes back when the receiver is gone.
    std::expected<void, T> send(T value) {
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return !state_->receiver_alive || !state_->slot; });
        if (!state_->receiver_alive) {
            return std::unexpected(std::move(value));
        }
        state_->slot.emplace(std::move(value));
        state_->changed.notify_all();
        return {};
    }

    // Never waits.
    TrySend<T> try_send(T value) {
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) {
            return {SendStatus::Closed, std::move(value)};
        }
        if (state_->slot) {
            return {SendStatus::Full, std::move(value)};
        }
        state_->slot.emplace(std::move(value));
        state_->changed.notify_all();
        return {SendStatus::Sent, std::nullopt};
    }

    bool is_closed() const {
        std::lock_guard lock(state_->mutex);
        return !state_->receiver_alive;
    }

  private:
    friend std::pair<Sender<T>, Receiver<T>> one_slot_channel<T>();
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    void close() {
        if (!state_) {
            return;
        }
        {
            std::lock_guard lock(state_->mutex);
            state_->sender_alive = false;
        }
        state_->changed.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T> class Receiver {
  public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // Waits for a value; none once the sender is gone and the slot is empty.
    std::optional<T> recv() {
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return state_->slot || !state_->sender_alive; });
        return take(lock);
    }

    Recv<T> try_recv() {
        std::unique_lock lock(state_->mutex);
        return outcome(lock, RecvStatus::Empty);
    }

    Recv<T> recv_until(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(state_->mutex);
        state_->changed.wait_until(lock, deadline,
                                   [&] { return state_->slot || !state_->sender_alive; });
        return outcome(lock, RecvStatus::TimedOut);
    }

  private:
    friend std::pair<Sender<T>, Receiver<T>> one_slot_channel<T>();
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    std::optional<T> take(std::unique_lock<std::mutex>& lock) {
        std::optional<T> value = std::exchange(state_->slot, std::nullopt);
        lock.unlock();
        if (value) {
            state_->changed.notify_all(); // a waiting sender may fill the slot again
        }
        return value;
    }

    Recv<T> outcome(std::unique_lock<std::mutex>& lock, RecvStatus if_nothing) {
        bool closed = !state_->sender_alive;
        std::optional<T> value = take(lock);
        if (value) {
            return {RecvStatus::Received, std::move(value)};
        }
        return {closed ? RecvStatus::Closed : if_nothing, std::nullopt};
    }

    void close() {
        if (!state_) {
            return;
        }
        std::unique_lock lock(state_->mutex);
        state_->receiver_alive = false;
        // Destroyed on return, after the unlock: it may own other channels' ends.
        [[maybe_unused]] std::optional<T> dropped = std::exchange(state_->slot, std::nullopt);
        lock.unlock();
        state_->changed.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T> std::pair<Sender<T>, Receiver<T>> one_slot_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

inline error::Message send_on_closed_channel() {
    return error::Message("sending on a closed channel");
}

} // namespace zev::utils
