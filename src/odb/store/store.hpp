#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "error/io_error.hpp"
#include "hash/object_id.hpp"
#include "odb/store/shared_cell.hpp"
#include "odb/store/slot_map.hpp"

namespace zev::odb {

// Exactly this many slots.
struct GivenSlots {
    std::uint16_t count = 32;
};

// The number of pack indexes on disk times `multiplier`, at least `minimum`.
struct SlotsFromDiskState {
    float multiplier = 1.1F;
    std::size_t minimum = 32;
};

// How many index slots a store gets.
struct SlotCount {
    using Given = GivenSlots;
    using FromDiskState = SlotsFromDiskState;

    std::variant<Given, FromDiskState> value = Given{};

    // What a repository is opened with: sized from the disk when its trust
    // is full, a fixed 32 otherwise, so that another user's alternates and
    // pack directories are not read.
    static SlotCount for_trust(bool full_trust);
};

inline constexpr std::size_t kMaxSlots = 32767;

// The settings a caller hands to `Store::at`.
struct StoreOptions {
    // Bounds the memory the index listing may spend on pack names.
    std::optional<std::uint64_t> alloc_limit;
    // Relative paths are taken from here; the process's directory when
    // absent.
    std::optional<std::string> current_dir;
    SlotCount slots;
    // Kept unchanged for the handles: `core.multiPackIndex`, the compression
    // level and the two values of the shared-repository mode.
    bool use_multi_pack_index = true;
    std::int32_t compression_level = -1;
    std::uint32_t shared_mode = 0;
    std::uint32_t shared_mode_bits = 0;
};

using ReplacementPair = std::pair<hash::ObjectId, hash::ObjectId>;

// One entry of a handle's snapshot: a loaded index and its slot number.
struct SnapshotIndex {
    std::size_t slot = 0;
    SlotContent loaded;
};

// The object store of a repository: its objects directory, the replacement
// table and the index slots handles look objects up through.
class Store {
  public:
    // Checks that `objects_dir` is a directory and sets up the slots.
    // `SlotCount::FromDiskState` reads the alternates and lists the pack
    // directories; the count is only a sizing hint, so when that reading
    // fails or finds more index files than slots allow, the minimum is used.
    static error::IoResult<std::shared_ptr<Store>> at(std::string objects_dir,
                                                      hash::HashKind hash_kind,
                                                      std::vector<ReplacementPair> replacements,
                                                      StoreOptions options);

    // The slot count `Store::at` derives from `index_files` pack indexes.
    static std::size_t count_from_disk(std::size_t index_files, SlotCount::FromDiskState rule);

    const std::string& objects_dir() const { return objects_dir_; }
    const std::string& current_dir() const { return current_dir_; }
    hash::HashKind hash_kind() const { return hash_kind_; }
    const std::vector<ReplacementPair>& replacements() const { return replacements_; }
    const StoreOptions& options() const { return options_; }

    std::shared_ptr<SlotMap> load_slot_map() const { return slot_map_.load(); }
    void store_slot_map(std::shared_ptr<SlotMap> map) { slot_map_.store(std::move(map)); }

    // The loaded indices of `map`, in the order of its slot numbers.
    static std::vector<SnapshotIndex> collect_snapshot_indices(const SlotMap& map);

    // Handle registration: locked handles change only under the write lock.
    std::atomic<std::size_t>& locked_handles() { return locked_handles_; }
    std::atomic<std::size_t>& plain_handles() { return plain_handles_; }
    std::mutex& write_lock() { return write_; }
    std::size_t locked_handle_count() const { return locked_handles_.load(); }
    std::size_t plain_handle_count() const { return plain_handles_.load(); }
    // A third counter beside the two handle counts: 0 when built, and nothing
    // here changes it.
    std::size_t spare_count() const { return spare_count_.load(); }

    Store(std::string objects_dir, std::string current_dir, hash::HashKind hash_kind,
          std::vector<ReplacementPair> replacements, StoreOptions options, std::size_t slots);

  private:
    std::string objects_dir_;
    std::string current_dir_;
    std::vector<ReplacementPair> replacements_;
    StoreOptions options_;
    hash::HashKind hash_kind_;
    SharedCell<SlotMap> slot_map_;
    std::atomic<std::size_t> locked_handles_{0};
    std::atomic<std::size_t> plain_handles_{0};
    std::atomic<std::size_t> spare_count_{0};
    std::mutex write_;
};

} // namespace zev::odb
