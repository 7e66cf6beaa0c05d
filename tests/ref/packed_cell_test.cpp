/*
 * Checks that a store and its copies share one parsed packed-refs snapshot, and that the file is
 * read again when its modification time moves forward. The tests write the file into a temporary
 * directory and set its time by hand, so a reload depends on chosen times and not on the clock.
 * The first test is one ordered story: each step relies on the snapshot and time left by the step
 * before. The second replaces the file by rename while four threads read through their own copies
 * of the store.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "ref/packed_cell.hpp"
#include "ref/store.hpp"
#include "support.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace zev::ref {
namespace {

using testing::kSortedHeader;
using testing::record;
using zev::testing::TempDir;
using zev::testing::write_file;

void set_mtime(const std::string& path, std::int64_t seconds, long nanoseconds) {
    // utimensat takes the access time first and the modification time second; both get the same
    // value here.
    timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A null snapshot stands for a missing packed-refs file and counts as not holding the name.
bool has(const std::shared_ptr<const PackedSnapshot>& snapshot, const std::string& name) {
    return snapshot && snapshot->buffer.try_find_full_name(name).value().has_value();
}

TEST(PackedBufferCell, ReloadsOnlyWhenTheTimeMovesForward) {
    TempDir tree;
    RefStore store(tree.path(), {});
    std::string file = tree / "packed-refs";
    EXPECT_EQ(store.packed_buffer().value(), nullptr);

    write_file(file, kSortedHeader + record('1', "refs/heads/a"));
    set_mtime(file, 1000, 500);
    auto first = store.packed_buffer().value();
    ASSERT_TRUE(has(first, "refs/heads/a"));
    EXPECT_EQ(first->modified, (FileTime{1000, 500}));

    // Same time, then an older one: not read again.
    write_file(file, kSortedHeader + record('1', "refs/heads/b"));
    set_mtime(file, 1000, 500);
    EXPECT_EQ(store.packed_buffer().value(), first);
    set_mtime(file, 999, 0);
    EXPECT_EQ(store.packed_buffer().value(), first);

    // One nanosecond newer: read again; the old holder keeps its snapshot.
    set_mtime(file, 1000, 501);
    // The reload goes through a copy made after the first load, so the original can return the
    // same pointer only if both use one cell.
    RefStore copy = store;
    auto second = copy.packed_buffer().value();
    EXPECT_TRUE(has(second, "refs/heads/b"));
    EXPECT_TRUE(has(first, "refs/heads/a"));
    EXPECT_EQ(store.packed_buffer().value(), second) << "copies share the cell";

    // A failed reload keeps the old snapshot for a later try.
    write_file(file, "# broken\n");
    set_mtime(file, 2000, 0);
    EXPECT_FALSE(store.packed_buffer());
    write_file(file, kSortedHeader + record('1', "refs/heads/c"));
    // 2001 is later than both the kept snapshot's time and the failed file's time, so this try
    // counts as newer against either.
    set_mtime(file, 2001, 0);
    EXPECT_TRUE(has(store.packed_buffer().value(), "refs/heads/c"));

    ASSERT_EQ(::unlink(file.c_str()), 0);
    EXPECT_EQ(store.packed_buffer().value(), nullptr);
    EXPECT_EQ(store.packed_refs_mtime(), std::nullopt);
}

TEST(PackedBufferCell, SharedBetweenThreadsWhileTheFileChanges) {
    TempDir tree;
    RefStore store(tree.path(), {});
    std::string file = tree / "packed-refs";
    write_file(file, kSortedHeader + record('1', "refs/heads/a"));
    set_mtime(file, 1, 0);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        // The store is captured by value and the two atomics by reference. Failures are counted
        // here and checked once after the threads have been joined.
        readers.emplace_back([&, copy = store] {
            while (!stop.load()) {
                auto snapshot = copy.packed_buffer();
                // Every snapshot is whole: one of the two versions.
                if (!snapshot || !*snapshot ||
                    !(has(*snapshot, "refs/heads/a") || has(*snapshot, "refs/heads/b"))) {
                    failures.fetch_add(1);
                }
            }
        });
    }
    for (int i = 0; i < 50; ++i) {
        // The new file is finished under another name, with its time set, before the rename.
        // Written in place, it could be read half done, or with the current time, which would make
        // the small times of later rounds look old.
        std::string next = tree / "packed-refs.new";
        write_file(next, kSortedHeader + record('1', i % 2 ? "refs/heads/a" : "refs/heads/b"));
        set_mtime(next, 2 + i, 0);
        ASSERT_EQ(::rename(next.c_str(), file.c_str()), 0);
    }
    stop.store(true);
    for (auto& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(has(store.packed_buffer().value(), "refs/heads/b") ||
                has(store.packed_buffer().value(), "refs/heads/a"));
}

} // namespace
} // namespace zev::ref
