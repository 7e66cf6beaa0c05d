/*
 * Checks what a store handle takes from its store when it is made: a place in the handle count,
 * the settings, a snapshot of the slot map with its marker, and its caches. Tests that need a
 * certain slot map put it in the store first, because the snapshot is ready as soon as make
 * returns. The last tests need no store and check how the object cache weighs and evicts entries.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>

#include <zlib.h>

#include "error/panic.hpp"
#include "odb/cache/memory_capped_hashmap.hpp"
#include "odb/cache/static_linked_list.hpp"
#include "odb/handle/store_handle.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace zev::odb {
namespace {

using zev::testing::make_dirs;
using zev::testing::TempDir;

class Handles : public ::testing::Test {
  protected:
    void SetUp() override {
        make_dirs(tree_ / "objects");
        StoreOptions options;
        options.current_dir = tree_.path();
        options.slots = SlotCount{SlotCount::Given{8}};
        options.compression_level = 6;
        options.shared_mode = 2;
        options.shared_mode_bits = 0660;
        auto opened = Store::at(tree_ / "objects", hash::HashKind::Sha256, {}, options);
        ASSERT_TRUE(opened);
        store_ = *opened;
    }

    // Declared before store_, so the directory goes away only after the fixture has released its
    // store.
    TempDir tree_;
    std::shared_ptr<Store> store_;
};

TEST_F(Handles, AHandleOnAFreshStoreIsCountedUntilDropped) {
    {
        StoreHandle handle = StoreHandle::make(store_, {});
        EXPECT_EQ(store_->plain_handle_count(), 1u);
        EXPECT_EQ(handle.mode(), HandleMode::Plain);
        EXPECT_TRUE(handle.snapshot().indices.empty());
        EXPECT_EQ(handle.snapshot().marker.generation, 0u);
        EXPECT_EQ(handle.hash_kind(), hash::HashKind::Sha256);
        EXPECT_EQ(handle.compression_level(), 6);
        EXPECT_EQ(handle.shared_mode(), 2u);
        EXPECT_EQ(handle.shared_mode_bits(), 0660u);
        ASSERT_NE(handle.inflate().stream(), nullptr);

        StoreHandle moved = std::move(handle);
        EXPECT_EQ(store_->plain_handle_count(), 1u);
        moved.drop();
        EXPECT_EQ(store_->plain_handle_count(), 0u);
        EXPECT_EQ(moved.store(), nullptr);
        moved.drop();
        EXPECT_EQ(store_->plain_handle_count(), 0u);
    }
    // Both handles of the block above are destroyed by now. The count of 2 below shows that
    // neither the moved-from nor the dropped one was subtracted again.
    StoreHandle a = StoreHandle::make(store_, {});
    {
        StoreHandle b = StoreHandle::make(store_, {});
        EXPECT_EQ(store_->plain_handle_count(), 2u);
        EXPECT_EQ(store_->locked_handle_count(), 0u);
        EXPECT_EQ(store_->spare_count(), 0u);
    }
    EXPECT_EQ(store_->plain_handle_count(), 1u);
}

// The fixture's pointer is moved into the handle and a weak pointer owns nothing, so the handle is
// the last owner and its drop frees the store.
TEST_F(Handles, TheStoreLivesAsLongAsItsHandles) {
    std::weak_ptr<Store> weak = store_;
    StoreHandle handle = StoreHandle::make(std::move(store_), {});
    EXPECT_FALSE(weak.expired());
    handle.drop();
    EXPECT_TRUE(weak.expired());
}

// The expected id is the CRC-32 of 16 bytes: the address of the slot map, highest byte first, then
// the loaded count in the same order. A count of 3 fills only byte 15, so bytes 8 to 14 stay zero.
TEST_F(Handles, TheMarkerIsTheChecksumOfTheMapAndItsLoadedCount) {
    auto map = store_->load_slot_map();
    map->loaded_indices->store(3);
    std::array<std::uint8_t, 16> bytes{};
    auto address = reinterpret_cast<std::uintptr_t>(map.get());
    for (int i = 0; i < 8; ++i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(address >> (56 - 8 * i));
    }
    bytes[15] = 3;
    auto expected = static_cast<std::uint32_t>(::crc32(0L, bytes.data(), 16));
    StoreHandle handle = StoreHandle::make(store_, {});
    EXPECT_EQ(handle.snapshot().marker.state_id, expected);
}

// Slot order means the order of slot_indices, not of the numbers: {3, 1, 0} gives 3 and then 0.
// Slot 1 is listed but has no content, so it is left out.
TEST_F(Handles, TheSnapshotHoldsTheLoadedSlotsInSlotOrder) {
    auto map = std::make_shared<SlotMap>(4);
    map->loose_dbs = std::make_shared<const std::vector<std::string>>(1, tree_ / "objects");
    map->slot_indices = {3, 1, 0};
    (*map->slots)[3].content.store(
        std::make_shared<const SlotContent>(LoadedIndex{"pack-3.idx", nullptr}));
    (*map->slots)[0].content.store(std::make_shared<const SlotContent>(
        LoadedIndex{"pack-0.idx", std::make_shared<const PackData>(PackData{"pack-0.pack"})}));
    store_->store_slot_map(map);

    StoreHandle handle = StoreHandle::make(store_, {});
    const auto& indices = handle.snapshot().indices;
    ASSERT_EQ(indices.size(), 2u);
    EXPECT_EQ(indices[0].slot, 3u);
    EXPECT_EQ(std::get<LoadedIndex>(indices[0].loaded).index_path, "pack-3.idx");
    EXPECT_EQ(indices[1].slot, 0u);
    EXPECT_EQ(std::get<LoadedIndex>(indices[1].loaded).data->path, "pack-0.pack");
    EXPECT_EQ(handle.snapshot().loose_dbs, map->loose_dbs);
}

// Slot 1 is listed and has content, but unlike in the test above loose_dbs is never set, and such
// a map gives no indices.
TEST_F(Handles, AnUnfilledMapYieldsNoIndices) {
    auto map = std::make_shared<SlotMap>(2);
    map->slot_indices = {1};
    (*map->slots)[1].content.store(
        std::make_shared<const SlotContent>(LoadedIndex{"pack-1.idx", nullptr}));
    store_->store_slot_map(map);
    EXPECT_TRUE(StoreHandle::make(store_, {}).snapshot().indices.empty());
}

// Two slots are numbered 0 and 1, so 2 is the first number out of range.
TEST_F(Handles, ASlotNumberBeyondTheListIsAnInvariantFailure) {
    SlotMap map(2);
    map.slot_indices = {2};
    EXPECT_THROW(Store::collect_snapshot_indices(map), error::Panic);
}

struct CacheCase {
    const char* name;
    CacheSettings settings;
    enum class Pack { None, Hashmap, List } pack;
    // Compared only for Pack::List; the other rows leave it 0.
    std::size_t list_limit;
    bool object_cache;
};

class CacheChoice : public Handles, public ::testing::WithParamInterface<CacheCase> {};

TEST_P(CacheChoice, FollowsTheSettings) {
    const CacheCase& c = GetParam();
    StoreHandle handle = StoreHandle::make(store_, c.settings);
    switch (c.pack) {
    case CacheCase::Pack::None:
        EXPECT_EQ(handle.pack_cache(), nullptr);
        EXPECT_FALSE(handle.pack_cache_factory());
        break;
    case CacheCase::Pack::Hashmap:
        EXPECT_NE(dynamic_cast<cache::MemoryCappedHashmap*>(handle.pack_cache()), nullptr);
        ASSERT_TRUE(handle.pack_cache_factory());
        EXPECT_NE(dynamic_cast<cache::MemoryCappedHashmap*>(handle.pack_cache_factory()().get()),
                  nullptr);
        break;
    case CacheCase::Pack::List: {
        auto* list = dynamic_cast<cache::StaticLinkedList*>(handle.pack_cache());
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->memory_limit(), c.list_limit);
        auto fresh = handle.pack_cache_factory()();
        // The factory has to build a new cache, not hand out the one the handle uses.
        ASSERT_NE(fresh.get(), handle.pack_cache());
        EXPECT_EQ(dynamic_cast<cache::StaticLinkedList&>(*fresh).memory_limit(), c.list_limit);
        break;
    }
    }
    EXPECT_EQ(handle.object_cache() != nullptr, c.object_cache);
    EXPECT_EQ(static_cast<bool>(handle.object_cache_factory()), c.object_cache);
}

using Pack = CacheCase::Pack;

// The settings are, in order, the pack cache size, its default limit and the object cache size. A
// set size wins over the default: beside 5000, 0 still gives no cache and 4096 a hashmap. Without
// a size the list gets the default limit, and a limit of 0 is passed on instead of turning the
// cache off. For the object cache, unset and 0 both mean none.
INSTANTIATE_TEST_SUITE_P(
    Handles, CacheChoice,
    ::testing::Values(
        CacheCase{"nothing_set", {}, Pack::List, kDefaultPackCacheLimit, false},
        CacheCase{"zero_size_means_no_pack_cache_whatever_the_default",
                  {0, 5000, {}},
                  Pack::None,
                  0,
                  false},
        CacheCase{"size_gives_a_hashmap", {4096, 5000, {}}, Pack::Hashmap, 0, false},
        CacheCase{"default_limit", {{}, 5000, {}}, Pack::List, 5000, false},
        CacheCase{"default_limit_zero_is_unlimited", {{}, 0, {}}, Pack::List, 0, false},
        CacheCase{
            "object_cache_zero_is_none", {{}, {}, 0}, Pack::List, kDefaultPackCacheLimit, false},
        CacheCase{"object_cache", {{}, {}, 1000}, Pack::List, kDefaultPackCacheLimit, true}),
    [](const auto& test) { return std::string(test.param.name); });

// The weight is the data, the digest and a fixed 32: 948 + 20 + 32 = 1000. An entry must be
// lighter than the capacity, so 947 bytes, weighing 999, are the most that fit.
TEST(ObjectCache, AnObjectAsHeavyAsTheCapacityIsNotStored) {
    cache::MemoryCappedObjectHashmap objects(1000);
    auto id = hash::ObjectId::from_hex(std::string(40, 'a')).value();
    ASSERT_EQ(cache::MemoryCappedObjectHashmap::weight_of(id, 948), 1000u);
    objects.put(id, cache::ObjectKind::Blob, cache::Buffer(948, 1));
    cache::Buffer out;
    EXPECT_FALSE(objects.get(id, out));
    objects.put(id, cache::ObjectKind::Commit, cache::Buffer(947, 1));
    EXPECT_EQ(objects.get(id, out), cache::ObjectKind::Commit);
    EXPECT_EQ(out.size(), 947u);
}

// 10 + 32 + 32 = 74, as a SHA-256 digest takes 32 bytes instead of 20.
TEST(ObjectCache, Sha256IdsWeighTheirLongerDigest) {
    auto id = hash::ObjectId::from_hex(std::string(64, 'b')).value();
    EXPECT_EQ(cache::MemoryCappedObjectHashmap::weight_of(id, 10), 74u);
}

// Each entry weighs 40 + 20 + 32 = 92: two take 184 of the 200, a third would make 276.
TEST(ObjectCache, EvictsTheLeastRecentlyUsedObject) {
    cache::MemoryCappedObjectHashmap objects(200);
    auto a = hash::ObjectId::from_hex(std::string(40, 'a')).value();
    auto b = hash::ObjectId::from_hex(std::string(40, 'b')).value();
    auto c = hash::ObjectId::from_hex(std::string(40, 'c')).value();
    objects.put(a, cache::ObjectKind::Blob, cache::Buffer(40, 1));
    objects.put(b, cache::ObjectKind::Blob, cache::Buffer(40, 2));
    cache::Buffer out;
    // This read makes a the most recently used entry; without it a, the first one put in, would be
    // evicted instead of b.
    ASSERT_TRUE(objects.get(a, out));
    objects.put(c, cache::ObjectKind::Blob, cache::Buffer(40, 3));
    EXPECT_TRUE(objects.get(a, out));
    EXPECT_FALSE(objects.get(b, out));
    EXPECT_TRUE(objects.get(c, out));
    EXPECT_EQ(out, cache::Buffer(40, 3));
}

} // namespace
} // namespace zev::odb
