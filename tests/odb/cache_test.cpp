/*
 * Tests two caches that hold object data under a pack number and an offset. StaticLinkedList is
 * bounded by 64 entries and a byte limit, MemoryCappedHashmap by the total weight of its entries.
 * Both are used through PackCache: put stores data, and get copies it into the caller's buffer and
 * counts as a use, which changes what is evicted next. The tests also follow the buffers of
 * evicted entries, which are kept for reuse.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "odb/cache/memory_capped_hashmap.hpp"
#include "odb/cache/static_linked_list.hpp"

namespace zev::odb::cache {
namespace {

Buffer bytes(std::size_t size, std::uint8_t fill = 7) {
    return Buffer(size, fill);
}

// Puts `count` entries of `size` bytes under the offsets from `first` on.
void fill(PackCache& cache, std::uint64_t count, std::size_t size, std::uint64_t first = 0) {
    for (std::uint64_t i = first; i < first + count; ++i) {
        cache.put(0, i, bytes(size), ObjectKind::Blob, 1);
    }
}

// This is a real get, so asking about an entry also makes it the most recently used.
bool has(PackCache& cache, std::uint32_t pack, std::uint64_t offset) {
    Buffer out;
    return cache.get(pack, offset, out).has_value();
}

TEST(StaticLinkedList, KeepsAnEntryOfExactlyTheLimit) {
    StaticLinkedList cache(100);
    cache.put(1, 10, bytes(101), ObjectKind::Blob, 5);
    EXPECT_FALSE(has(cache, 1, 10));
    cache.put(1, 20, bytes(100), ObjectKind::Blob, 5);
    EXPECT_TRUE(has(cache, 1, 20));
    EXPECT_EQ(cache.memory_in_use(), 100u);
}

TEST(StaticLinkedList, GetCopiesOutAndMissLeavesTheBufferAlone) {
    // A limit of 0 doesn't refuse data: this list and others below store entries under it.
    StaticLinkedList cache(0);
    Buffer data{1, 2, 3};
    cache.put(4, 99, data, ObjectKind::Tree, 17);
    // Longer than the stored data, so get has to shrink it to three bytes as well as overwrite it.
    Buffer out{9, 9, 9, 9, 9};
    auto info = cache.get(4, 99, out);
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, (PackEntryInfo{ObjectKind::Tree, 17}));
    EXPECT_EQ(out, data);
    Buffer untouched{5};
    EXPECT_FALSE(cache.get(4, 100, untouched));
    EXPECT_EQ(untouched, Buffer{5});
}

TEST(StaticLinkedList, TheSixtyFifthPutReplacesTheLeastRecentlyUsed) {
    StaticLinkedList cache(0);
    // Offsets 0 to 63 take all 64 places, so the next put has to replace offset 0.
    fill(cache, 64, 1);
    EXPECT_EQ(cache.size(), 64u);
    cache.put(0, 64, bytes(1), ObjectKind::Blob, 1);
    EXPECT_EQ(cache.size(), 64u);
    EXPECT_FALSE(has(cache, 0, 0));
    EXPECT_TRUE(has(cache, 0, 1));
    EXPECT_TRUE(has(cache, 0, 64));
}

TEST(StaticLinkedList, AGetSavesAnEntryFromTheNextReplacement) {
    StaticLinkedList cache(0);
    fill(cache, 64, 1);
    // Refreshes offset 0, which leaves offset 1 as the oldest.
    ASSERT_TRUE(has(cache, 0, 0));
    cache.put(0, 64, bytes(1), ObjectKind::Blob, 1);
    EXPECT_TRUE(has(cache, 0, 0));
    EXPECT_FALSE(has(cache, 0, 1));
}

TEST(StaticLinkedList, AReplacedBufferStaysCountedAsTheSpare) {
    StaticLinkedList cache(0);
    fill(cache, 64, 10);
    EXPECT_EQ(cache.memory_in_use(), 640u);
    // The oldest buffer becomes the spare and is still counted.
    cache.put(0, 64, bytes(10), ObjectKind::Blob, 1);
    // 64 entries of 10 bytes plus a spare of 10.
    EXPECT_EQ(cache.memory_in_use(), 650u);
    // The next put reuses the spare.
    cache.put(0, 65, bytes(10), ObjectKind::Blob, 1);
    EXPECT_EQ(cache.memory_in_use(), 650u);
}

TEST(StaticLinkedList, DataBeyondFreeMemoryAndSpareEmptiesTheList) {
    StaticLinkedList cache(100);
    cache.put(0, 1, bytes(40), ObjectKind::Blob, 1);
    cache.put(0, 2, bytes(40), ObjectKind::Blob, 1);
    EXPECT_EQ(cache.memory_in_use(), 80u);
    // With 80 of 100 bytes in use and no spare, 30 bytes don't fit. The whole list is emptied,
    // although removing one 40-byte entry would have been enough.
    cache.put(0, 3, bytes(30), ObjectKind::Blob, 1);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_FALSE(has(cache, 0, 1));
    EXPECT_FALSE(has(cache, 0, 2));
    EXPECT_TRUE(has(cache, 0, 3));
    EXPECT_EQ(cache.memory_in_use(), 30u);
}

TEST(StaticLinkedList, DroppingTheSpareCanMakeRoom) {
    StaticLinkedList cache(660);
    fill(cache, 65, 10);
    // 64 entries and a spare of 10 bytes: 650 of 660.
    ASSERT_EQ(cache.memory_in_use(), 650u);
    // 10 bytes are free and dropping the spare frees 10 more, exactly the 20 needed, so the list
    // isn't emptied. Offset 1 is replaced, leaving 63 * 10 + 20 bytes of entries and a new spare
    // of 10: 660.
    cache.put(0, 100, bytes(20), ObjectKind::Blob, 1);
    EXPECT_EQ(cache.size(), 64u);
    EXPECT_TRUE(has(cache, 0, 2));
    EXPECT_TRUE(has(cache, 0, 100));
    // The spare was dropped, then the oldest entry's buffer became the spare.
    EXPECT_EQ(cache.memory_in_use(), 660u);
}

TEST(MemoryCappedHashmap, RefusesAnEntryAsHeavyAsTheCapacity) {
    MemoryCappedHashmap cache(1000);
    // An entry must weigh less than the capacity: 1000 is refused and 999 is kept.
    cache.put(0, 1, bytes(1000), ObjectKind::Blob, 1);
    EXPECT_FALSE(has(cache, 0, 1));
    EXPECT_EQ(cache.spare_buffers(), 0u);
    cache.put(0, 2, bytes(999), ObjectKind::Blob, 1);
    EXPECT_TRUE(has(cache, 0, 2));
}

TEST(MemoryCappedHashmap, EvictsTheLeastRecentlyUsedUntilTheEntryFits) {
    MemoryCappedHashmap cache(1000);
    cache.put(0, 1, bytes(400), ObjectKind::Blob, 1);
    cache.put(0, 2, bytes(400), ObjectKind::Blob, 1);
    // Makes offset 2 the oldest, so it goes first when room is needed.
    ASSERT_TRUE(has(cache, 0, 1));
    cache.put(0, 3, bytes(200), ObjectKind::Blob, 1);
    EXPECT_EQ(cache.weight(), 1000u);
    // The cache is exactly full at 1000. Evicting offset 2 leaves 600, and 300 more makes 900, so
    // one eviction is enough.
    cache.put(0, 4, bytes(300), ObjectKind::Blob, 1);
    EXPECT_TRUE(has(cache, 0, 1));
    EXPECT_FALSE(has(cache, 0, 2));
    EXPECT_TRUE(has(cache, 0, 3));
    EXPECT_TRUE(has(cache, 0, 4));
    EXPECT_EQ(cache.weight(), 900u);
    EXPECT_EQ(cache.spare_buffers(), 1u);
}

TEST(MemoryCappedHashmap, APutUnderAnExistingKeyReplacesIt) {
    MemoryCappedHashmap cache(1000);
    cache.put(3, 8, Buffer{1, 2}, ObjectKind::Blob, 1);
    cache.put(3, 8, Buffer{4, 5, 6}, ObjectKind::Commit, 9);
    EXPECT_EQ(cache.size(), 1u);
    // Counts the new 3 bytes alone; the replaced entry's 2 are taken off.
    EXPECT_EQ(cache.weight(), 3u);
    Buffer out;
    auto info = cache.get(3, 8, out);
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, (PackEntryInfo{ObjectKind::Commit, 9}));
    EXPECT_EQ(out, (Buffer{4, 5, 6}));
    // The replaced entry's buffer is kept and reused by the next put.
    EXPECT_EQ(cache.spare_buffers(), 1u);
    cache.put(3, 9, Buffer{7}, ObjectKind::Blob, 1);
    EXPECT_EQ(cache.spare_buffers(), 0u);
}

TEST(MemoryCappedHashmap, KeysDifferByPackAndOffset) {
    MemoryCappedHashmap cache(1000);
    cache.put(1, 2, Buffer{1}, ObjectKind::Blob, 1);
    // The stored numbers swapped, which a key that merely combined the two symmetrically would
    // confuse.
    EXPECT_FALSE(has(cache, 2, 1));
    EXPECT_FALSE(has(cache, 1, 3));
    EXPECT_TRUE(has(cache, 1, 2));
}

} // namespace
} // namespace zev::odb::cache
