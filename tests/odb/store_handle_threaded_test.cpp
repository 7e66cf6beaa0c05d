/*
 * Checks that making a handle blocks while the store's slot map has an index load in progress, and
 * returns once a map without one is stored.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "odb/handle/store_handle.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace zev::odb {
namespace {

TEST(HandleWhileLoading, WaitsUntilNoIndexIsBeingLoaded) {
    zev::testing::TempDir tree;
    zev::testing::make_dirs(tree / "objects");
    StoreOptions options;
    options.current_dir = tree.path();
    options.slots = SlotCount{SlotCount::Given{4}};
    auto store = Store::at(tree / "objects", hash::HashKind::Sha1, {}, options).value();

    auto loading = std::make_shared<SlotMap>(4);
    loading->num_indices_currently_being_loaded->store(1);
    store->store_slot_map(loading);

    auto loaded = std::make_shared<SlotMap>(4);
    loaded->generation = 7;
    // Sleeps so that the main thread is normally already waiting inside make when the map is
    // swapped.
    std::thread loader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The map that was loading stays busy: only the new one lets the
        // handle go on.
        store->store_slot_map(loaded);
    });
    StoreHandle handle = StoreHandle::make(store, {});
    loader.join();
    // Generation 7 marks the new map, so the snapshot cannot come from the busy one.
    EXPECT_EQ(handle.snapshot().marker.generation, 7u);
    EXPECT_EQ(store->plain_handle_count(), 1u);
}

} // namespace
} // namespace zev::odb
