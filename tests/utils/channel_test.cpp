/*
 * Exercises a channel with room for one value between a Sender and a Receiver, through blocking,
 * non-blocking and deadline calls. An end closes when it is destroyed, which the tests bring about
 * by moving it into a local that dies at once. The other end then learns of it, but a value
 * already in the slot is delivered first. Threads are joined before their results are read.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "utils/channel.hpp"

namespace zev::utils {
namespace {

using namespace std::chrono_literals;

TEST(OneSlotChannel, CarriesValuesInOrderAcrossThreads) {
    auto [tx, rx] = one_slot_channel<int>();
    // The sender moves into the thread and dies with it; were it to stay in this scope, the last
    // recv() would wait forever.
    std::thread producer([tx = std::move(tx)]() mutable {
        for (int i = 0; i < 500; ++i) {
            ASSERT_TRUE(tx.send(i).has_value());
        }
    });
    for (int i = 0; i < 500; ++i) {
        EXPECT_EQ(rx.recv(), i);
    }
    producer.join();
    EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(OneSlotChannel, TrySendReportsAFullSlot) {
    auto [tx, rx] = one_slot_channel<int>();
    EXPECT_EQ(tx.try_send(1).status, SendStatus::Sent);
    TrySend<int> second = tx.try_send(2);
    EXPECT_EQ(second.status, SendStatus::Full);
    // A refused value comes back in the result, so the caller does not lose it; the slot still
    // holds 1.
    EXPECT_EQ(second.value, 2);
    EXPECT_EQ(rx.try_recv().value, 1);
    EXPECT_EQ(rx.try_recv().status, RecvStatus::Empty);
}

TEST(OneSlotChannel, ValueSentBeforeTheSenderWentIsStillReceived) {
    auto [tx, rx] = one_slot_channel<int>();
    ASSERT_TRUE(tx.send(7).has_value());
    { auto gone = std::move(tx); }
    Recv<int> first = rx.try_recv();
    EXPECT_EQ(first.status, RecvStatus::Received);
    EXPECT_EQ(first.value, 7);
    EXPECT_EQ(rx.try_recv().status, RecvStatus::Closed);
    // Must return at once: a closed, empty channel can no longer deliver, so the hour is not
    // waited for.
    EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + 1h).status, RecvStatus::Closed);
}

TEST(OneSlotChannel, SenderGetsItsValueBackWhenTheReceiverIsGone) {
    auto [tx, rx] = one_slot_channel<std::string>();
    { auto gone = std::move(rx); }
    EXPECT_TRUE(tx.is_closed());
    // The value comes back as the error of the result.
    auto sent = tx.send("lost");
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error(), "lost");
    EXPECT_EQ(tx.try_send("again").status, SendStatus::Closed);
}

TEST(OneSlotChannel, BlockedSenderWakesWhenTheReceiverGoes) {
    auto [tx, rx] = one_slot_channel<int>();
    ASSERT_TRUE(tx.send(1).has_value());
    // The outer optional tells whether the thread stored a result at all, the inner one how the
    // send ended.
    std::optional<std::expected<void, int>> outcome;
    // The slot holds 1 and nobody takes it, so this send cannot succeed. It fails whether the
    // receiver goes before or during the wait.
    std::thread blocked([&, tx = std::move(tx)]() mutable { outcome = tx.send(2); });
    { auto gone = std::move(rx); }
    blocked.join();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->has_value());
}

TEST(OneSlotChannel, PendingMessageIsDroppedWithItsReceiver) {
    // A request that carries its own reply channel, never taken.
    auto [reply_tx, reply_rx] = one_slot_channel<int>();
    // The message is itself a sender, so destroying an untaken message closes the reply channel.
    auto [tx, rx] = one_slot_channel<Sender<int>>();
    ASSERT_TRUE(tx.send(std::move(reply_tx)).has_value());
    // Would hang if the pending request outlived its receiver, since `tx` stays alive beyond the
    // join.
    std::thread waiter([&, reply_rx = std::move(reply_rx)]() mutable {
        EXPECT_EQ(reply_rx.recv(), std::nullopt);
    });
    { auto gone = std::move(rx); }
    waiter.join();
}

TEST(OneSlotChannel, ReceiveWithADeadlineTimesOut) {
    auto [tx, rx] = one_slot_channel<int>();
    // The sender is still alive, so the result is a timeout and not Closed.
    EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + 5ms).status, RecvStatus::TimedOut);
    std::thread late([tx = std::move(tx)]() mutable { ASSERT_TRUE(tx.send(3).has_value()); });
    // The hour is only an upper bound: the value may arrive before the call or wake it.
    Recv<int> got = rx.recv_until(std::chrono::steady_clock::now() + 1h);
    late.join();
    EXPECT_EQ(got.value, 3);
}

} // namespace
} // namespace zev::utils
