/*
 * Checks the lock between threads of one process: a waiter must get it once the holder lets go,
 * and contending threads must never hold it together. The long budgets keep a slow machine from
 * turning a wait into a failure.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>
#include <optional>
#include <thread>

#include "lock/acquire.hpp"
#include "support/temp_dir.hpp"

namespace zev::lock {
namespace {

using namespace std::chrono_literals;

TEST(LockThreaded, LockReleasedDuringTheWaitsIsTaken) {
    zev::testing::TempDir dir;
    std::string resource = dir / "endpoint.ipc";
    auto holder = try_create_lock(resource);
    ASSERT_TRUE(holder.has_value());

    std::promise<void> started;
    auto waiter = std::async(std::launch::async, [&] {
        // Signals that the thread runs, not that it has already tried the lock.
        started.set_value();
        return acquire_lock(resource, LockWaitMode{60s});
    });
    started.get_future().wait();
    // Give the waiter time to find the lock taken; the outcome holds either way.
    std::this_thread::sleep_for(30ms);
    release_lock(std::move(*holder));

    auto lock = waiter.get();
    ASSERT_TRUE(lock.has_value()) << lock.error().report();
    struct stat st {};
    EXPECT_EQ(::stat((resource + ".lock").c_str(), &st), 0);
}

TEST(LockThreaded, ContendingThreadsTakeTurns) {
    zev::testing::TempDir dir;
    std::string resource = dir / "shared";
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                auto lock = acquire_lock(resource, LockWaitMode{60s});
                if (!lock) {
                    continue;
                }
                // fetch_add returns the count before the addition, so anything but 0 means another
                // thread is inside. The lock is dropped at the end of each round, after the count
                // is lowered again.
                if (inside.fetch_add(1) != 0) {
                    ++overlaps;
                }
                ++taken;
                inside.fetch_sub(1);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(overlaps.load(), 0);
    // 4 threads times 10 rounds; a failed acquire skips its round and leaves the total short.
    EXPECT_EQ(taken.load(), 40);
}

} // namespace
} // namespace zev::lock
