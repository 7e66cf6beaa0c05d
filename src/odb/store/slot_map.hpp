#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "odb/multi_index/multi_index_file.hpp"
#include "odb/store/shared_cell.hpp"

namespace zev::odb {

// The data file of a pack, once loaded.
struct PackData {
    std::string path;
};

// One pack index loaded into a slot, with its pack data when that is loaded.
struct LoadedIndex {
    std::string index_path;
    std::shared_ptr<const PackData> data;
};

// A multi-pack-index loaded into a slot, with the data of each of its packs
// that is loaded (null for the others).
struct LoadedMultiIndex {
    std::shared_ptr<const multi_index::MultiIndexFile> index;
    std::vector<std::shared_ptr<const PackData>> data;
};

using SlotContent = std::variant<LoadedIndex, LoadedMultiIndex>;

// One place for an index. Nothing loads into it yet; readers see its content
// through a swappable shared pointer.
struct IndexSlot {
    SharedCell<const SlotContent> content;
    std::atomic<std::uint32_t> generation{0};
    std::mutex write;
};

// The current view of the index slots.
struct SlotMap {
    explicit SlotMap(std::size_t slot_count)
        : slots(std::make_shared<std::vector<IndexSlot>>(slot_count)) {}

    // Slot numbers in use, in lookup order.
    std::vector<std::size_t> slot_indices;
    // Fixed for the store's life.
    std::shared_ptr<std::vector<IndexSlot>> slots;
    // Loose-object directories; empty until the map is first filled.
    std::shared_ptr<const std::vector<std::string>> loose_dbs =
        std::make_shared<const std::vector<std::string>>();
    std::shared_ptr<std::atomic<std::size_t>> loaded_indices =
        std::make_shared<std::atomic<std::size_t>>(0);
    std::shared_ptr<std::atomic<std::uint16_t>> num_indices_currently_being_loaded =
        std::make_shared<std::atomic<std::uint16_t>>(0);
    std::shared_ptr<std::atomic<std::size_t>> loose_generation =
        std::make_shared<std::atomic<std::size_t>>(0);
    std::uint32_t generation = 0;
};

} // namespace zev::odb
