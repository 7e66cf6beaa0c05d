/*
 * Opens stores on temporary object directories and checks how the slot table is sized, which paths
 * and counts are refused, and how replacement pairs are ordered. A sizing test typically writes
 * index files or an alternates file first, then opens a store and compares the size of its slot
 * table. Many use 40 index files, because these give 44 slots and so can be told from the minimum
 * of 32.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "odb/store/store.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace zev::odb {
namespace {

using zev::testing::make_dirs;
using zev::testing::TempDir;
using zev::testing::write_file;

// A bad string fails the test but still yields the null id, so the caller gets a value either way.
hash::ObjectId id(const std::string& hex) {
    auto parsed = hash::ObjectId::from_hex(hex);
    EXPECT_TRUE(parsed) << hex;
    return parsed.value_or(hash::ObjectId::null(hash::HashKind::Sha1));
}

std::string sha1_hex(char digit) {
    return std::string(40, digit);
}

class Opening : public ::testing::Test {
  protected:
    void SetUp() override { make_dirs(objects_ + "/pack"); }

    // `count` index files with their packs, hard links of two files.
    void packs(const std::string& objects, std::size_t count, const std::string& prefix = "p") {
        std::string pack = objects + "/pack";
        make_dirs(pack);
        // Neither source name ends in .idx, so they add nothing to the count: 40 links are counted
        // as 40.
        write_file(pack + "/source-idx", "");
        write_file(pack + "/source-pack", "");
        for (std::size_t i = 0; i < count; ++i) {
            std::string stem = pack + "/" + prefix + std::to_string(i);
            ASSERT_EQ(::link((pack + "/source-idx").c_str(), (stem + ".idx").c_str()), 0);
            ASSERT_EQ(::link((pack + "/source-pack").c_str(), (stem + ".pack").c_str()), 0);
        }
    }

    error::IoResult<std::shared_ptr<Store>> open(SlotCount slots,
                                                 std::vector<ReplacementPair> pairs = {}) {
        StoreOptions options;
        options.current_dir = tree_.path();
        options.slots = slots;
        return Store::at(objects_, hash::HashKind::Sha1, std::move(pairs), options);
    }

    // Returns 0 when the store does not open, a size that no test here expects.
    std::size_t slots_of(SlotCount slots) {
        auto store = open(slots);
        EXPECT_TRUE(store) << (store ? "" : error::display_string(store.error()));
        return store ? (*store)->load_slot_map()->slots->size() : 0;
    }

    void alternates(const std::string& content) {
        make_dirs(objects_ + "/info");
        write_file(objects_ + "/info/alternates", content);
    }

    static SlotCount from_disk(float multiplier = 1.1F, std::size_t minimum = 32) {
        return SlotCount{SlotCount::FromDiskState{multiplier, minimum}};
    }
    static SlotCount given(std::uint16_t count) { return SlotCount{SlotCount::Given{count}}; }

    TempDir tree_;
    std::string objects_ = tree_ / "objects";
};

TEST_F(Opening, AFreshStoreHasEmptySlotsAndNoHandles) {
    auto store = open(given(32));
    ASSERT_TRUE(store);
    auto map = (*store)->load_slot_map();
    EXPECT_EQ(map->slots->size(), 32u);
    EXPECT_TRUE(map->slot_indices.empty());
    EXPECT_TRUE(map->loose_dbs->empty());
    EXPECT_EQ(map->loaded_indices->load(), 0u);
    EXPECT_EQ(map->generation, 0u);
    EXPECT_EQ((*store)->plain_handle_count(), 0u);
    EXPECT_EQ((*store)->locked_handle_count(), 0u);
    EXPECT_EQ((*store)->spare_count(), 0u);
    EXPECT_EQ((*store)->objects_dir(), objects_);
    EXPECT_EQ((*store)->current_dir(), tree_.path());
}

TEST_F(Opening, AGivenCountReadsNeitherAlternatesNorPacks) {
    alternates(objects_ + "\n");
    packs(objects_, 40);
    EXPECT_EQ(slots_of(given(32)), 32u);
}

// 32767 is 2^15-1, the last count accepted. 32768 still fits the uint16_t, so it reaches the check
// unchanged.
TEST_F(Opening, AGivenCountAboveTheLimitFails) {
    EXPECT_EQ(slots_of(given(32767)), 32767u);
    auto store = open(given(32768));
    ASSERT_FALSE(store);
    EXPECT_EQ(error::display_string(store.error()), "Cannot use more than 2^15-1 slots, got 32768");
    EXPECT_EQ(store.error().kind(), error::IoErrorKind::Other);
}

TEST_F(Opening, TheCountFromDiskScalesTheIndexFilesAboveTheMinimum) {
    packs(objects_, 40);
    EXPECT_EQ(slots_of(from_disk()), 44u);
}

TEST_F(Opening, FewIndexFilesGetTheMinimum) {
    packs(objects_, 2);
    EXPECT_EQ(slots_of(from_disk()), 32u);
}

// A minimum of 40000 is above the slot limit. The result is then the plain file count, 10, and not
// the scaled 11.
TEST_F(Opening, AMinimumAboveTheLimitFallsBackToTheIndexFiles) {
    packs(objects_, 10);
    EXPECT_EQ(slots_of(from_disk(1.1F, 40000)), 10u);
}

// 40 * 1.1 gives 44, and 2 * 1.1 is raised to the minimum of 32. 40000 * 1.1 would be 44000, above
// the slot limit, so the count comes back unscaled but not capped. A negative product ends at 0,
// and a NaN multiplier gives the minimum.
TEST_F(Opening, TheRuleOfTheCount) {
    SlotCount::FromDiskState rule{1.1F, 32};
    EXPECT_EQ(Store::count_from_disk(40, rule), 44u);
    EXPECT_EQ(Store::count_from_disk(2, rule), 32u);
    EXPECT_EQ(Store::count_from_disk(40000, rule), 40000u);
    EXPECT_EQ(Store::count_from_disk(10, SlotCount::FromDiskState{-1.0F, 0}), 0u);
    EXPECT_EQ(Store::count_from_disk(10, SlotCount::FromDiskState{__builtin_nanf(""), 7}), 7u);
}

// The relative path starts at the objects directory. 20 + 20 files give 44; the store's own 20
// alone would give the minimum.
TEST_F(Opening, AlternatesAddTheirIndexFiles) {
    std::string other = tree_ / "other/objects";
    packs(objects_, 20);
    packs(other, 20, "q");
    alternates("../other/objects\n");
    EXPECT_EQ(slots_of(from_disk()), 44u);
}

// The count only sizes the slot table: what keeps it from being derived
// leaves the minimum instead of failing the store.
TEST_F(Opening, AnAlternatesCycleGivesTheMinimum) {
    packs(objects_, 40);
    alternates(objects_ + "\n");
    EXPECT_EQ(slots_of(from_disk()), 32u);
}

// The alternate's pack is a plain file, so it cannot be listed. The 40 readable index files are
// then dropped as well, or the result would be 44.
TEST_F(Opening, AnUnreadablePackDirectoryGivesTheMinimum) {
    std::string other = tree_ / "other/objects";
    make_dirs(other);
    write_file(other + "/pack", "a file");
    packs(objects_, 40);
    alternates(other + "\n");
    EXPECT_EQ(slots_of(from_disk()), 32u);
}

// Opening a FIFO for reading normally blocks until a writer appears, and there is none here, so a
// plain blocking open would hang the test.
TEST_F(Opening, AFifoAlternatesFileGivesTheMinimumWithoutWaiting) {
    packs(objects_, 40);
    make_dirs(objects_ + "/info");
    ASSERT_EQ(::mkfifo((objects_ + "/info/alternates").c_str(), 0600), 0);
    EXPECT_EQ(slots_of(from_disk()), 32u);
}

// Cut at the NUL byte, the path would name x/pack, where 40 index files lie. With the store's own
// 2 that would give 46 slots.
TEST_F(Opening, AnAlternateWithANulByteIsNotListedShortened) {
    packs(objects_, 2);
    packs(tree_ / "x", 40);
    // "\000" unquotes to a NUL byte: the path must not be cut at it.
    alternates("\"" + tree_ / "x/pack" + "\\000\"\n");
    EXPECT_EQ(slots_of(from_disk()), 32u);
}

// Unlike a given count above the limit, too many index files do not fail the store.
TEST_F(Opening, MoreIndexFilesThanSlotsGiveTheMinimum) {
    packs(objects_, kMaxSlots + 1);
    EXPECT_EQ(slots_of(from_disk()), 32u);
}

TEST_F(Opening, AnObjectsPathThatIsNoDirectoryFails) {
    for (const std::string& path : {tree_ / "missing", tree_ / "file"}) {
        write_file(tree_ / "file", "");
        StoreOptions options;
        options.slots = given(32);
        auto store = Store::at(path, hash::HashKind::Sha1, {}, options);
        ASSERT_FALSE(store) << path;
        EXPECT_EQ(error::display_string(store.error()), "\"" + path + "\" wasn't a directory");
    }
}

// Pairs with the same replaced id are not compared further: {a, x2} stays before {a, x1} as passed
// in, although x1 is the smaller id. The SHA-256 id follows the SHA-1 ids despite its lower
// digits.
TEST_F(Opening, ReplacementsAreSortedStablyByTheReplacedId) {
    auto sha256 = id(std::string(64, '0'));
    auto b = id(sha1_hex('b'));
    auto a = id(sha1_hex('a'));
    auto x1 = id(sha1_hex('1'));
    auto x2 = id(sha1_hex('2'));
    auto store = open(given(32), {{sha256, x1}, {b, x1}, {a, x2}, {b, x2}, {a, x1}});
    ASSERT_TRUE(store);
    std::vector<ReplacementPair> expected{{a, x2}, {a, x1}, {b, x1}, {b, x2}, {sha256, x1}};
    EXPECT_EQ((*store)->replacements(), expected);
}

// false gives a fixed 32, so opening reads neither alternates nor packs; true derives the count
// from disk.
TEST_F(Opening, TheSlotCountFollowsTrust) {
    EXPECT_TRUE(std::holds_alternative<SlotCount::Given>(SlotCount::for_trust(false).value));
    EXPECT_EQ(std::get<SlotCount::Given>(SlotCount::for_trust(false).value).count, 32);
    auto full = std::get<SlotCount::FromDiskState>(SlotCount::for_trust(true).value);
    EXPECT_EQ(full.multiplier, 1.1F);
    EXPECT_EQ(full.minimum, 32u);
}

} // namespace
} // namespace zev::odb
