/*
 * Runs creation and removal from several threads at once and checks three outcomes: no creation
 * failed, no id was handed out twice, and no file was left behind. Each thread uses its own file
 * names and removes its own ids, so the threads meet only in the registry and the shared
 * directory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "tempfile/registry.hpp"
#include "tempfile/temp_dir.hpp"

namespace zev::tempfile {
namespace {

TEST(RegistryThreaded, ConcurrentCreateAndRemove) {
    auto dir = TempDir::create("", "zev-registry-threads-");
    ASSERT_TRUE(dir.has_value());
    constexpr int kThreads = 8;
    constexpr int kPerThread = 100;

    std::mutex mutex;
    std::set<TempfileId> all_ids;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // `t` is captured by value, as the loop changes it while earlier threads still run.
        threads.emplace_back([&, t] {
            std::vector<TempfileId> mine;
            for (int i = 0; i < kPerThread; ++i) {
                auto id = create_marker(dir->path() + "/m-" + std::to_string(t) + "-" +
                                        std::to_string(i));
                if (!id) {
                    ++failures;
                    continue;
                }
                mine.push_back(*id);
                // Interleave removals with creations.
                if (i % 3 == 2) {
                    // Takes the thread's oldest marker. With no failures this happens at i = 2, 5,
                    // ..., 98, which is 33 times, and leaves 67 for the loop below.
                    remove_tempfile(mine.front());
                    mine.erase(mine.begin());
                }
                // Taken only around the shared set, so that the registry calls themselves still
                // overlap.
                std::lock_guard lock(mutex);
                all_ids.insert(*id);
            }
            for (TempfileId id : mine) {
                remove_tempfile(id);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    // A set drops duplicates, so a size of 8 * 100 = 800 means every id was distinct, even those
    // issued after removals.
    EXPECT_EQ(all_ids.size(), static_cast<std::size_t>(kThreads * kPerThread));
    EXPECT_TRUE(std::filesystem::is_empty(dir->path()));
}

} // namespace
} // namespace zev::tempfile
