#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hash/object_id.hpp"
#include "odb/cache/object_cache.hpp"
#include "odb/cache/pack_cache.hpp"
#include "odb/handle/inflate_state.hpp"
#include "odb/store/store.hpp"

namespace zev::odb {

// The cache sizes read from the configuration at open, in bytes.
struct CacheSettings {
    // `core.deltaBaseCacheLimit` or ZEV_PACK_CACHE_MEMORY; 0 turns the pack
    // cache off.
    std::optional<std::uint64_t> pack_cache_bytes;
    // `morvanel.core.defaultPackCacheMemoryLimit`; 0 means no limit.
    std::optional<std::uint64_t> default_pack_cache_limit;
    // `morvanel.objects.cacheLimit` or ZEV_OBJECT_CACHE_MEMORY; absent or 0
    // means no object cache.
    std::optional<std::uint64_t> object_cache_bytes;
};

inline constexpr std::size_t kDefaultPackCacheLimit = 96 * 1024 * 1024;

enum class HandleMode : std::uint8_t { Plain, Locked };

struct SnapshotMarker {
    std::uint32_t generation = 0;
    // CRC-32 of the slot map's address and its count of loaded indices.
    std::uint32_t state_id = 0;
};

// The indices a handle saw when it was made.
struct IndexSnapshot {
    SnapshotMarker marker;
    std::vector<SnapshotIndex> indices;
    std::shared_ptr<const std::vector<std::string>> loose_dbs;
};

// One user's view of a shared `Store`: registered with it while it lives,
// with a snapshot of the loaded indices, an inflate state and the caches the
// configuration asks for.
class StoreHandle {
  public:
    // A plain handle: counted in the store without its write lock.
    static StoreHandle make(std::shared_ptr<Store> store, const CacheSettings& settings);

    StoreHandle(StoreHandle&& other) noexcept { *this = std::move(other); }
    StoreHandle& operator=(StoreHandle&& other) noexcept;
    StoreHandle(const StoreHandle&) = delete;
    StoreHandle& operator=(const StoreHandle&) = delete;
    ~StoreHandle() { drop(); }

    // Unregisters from the store and releases everything; later calls do
    // nothing.
    void drop();

    const std::shared_ptr<Store>& store() const { return store_; }
    std::optional<HandleMode> mode() const { return mode_; }
    hash::HashKind hash_kind() const { return hash_kind_; }
    const IndexSnapshot& snapshot() const { return snapshot_; }
    const InflateState& inflate() const { return inflate_; }
    cache::PackCache* pack_cache() const { return pack_cache_.get(); }
    cache::ObjectCache* object_cache() const { return object_cache_.get(); }
    // Fresh caches of the same kind and size, for further handles.
    const cache::PackCacheFactory& pack_cache_factory() const { return pack_factory_; }
    const cache::ObjectCacheFactory& object_cache_factory() const { return object_factory_; }

    // The settings copied from the store's options.
    std::int32_t compression_level() const { return compression_level_; }
    std::uint32_t shared_mode() const { return shared_mode_; }
    std::uint32_t shared_mode_bits() const { return shared_mode_bits_; }

    // The marker of `map` as a handle records it.
    static SnapshotMarker marker_of(const SlotMap& map);

  private:
    StoreHandle() = default;

    std::shared_ptr<Store> store_;
    std::optional<HandleMode> mode_;
    IndexSnapshot snapshot_;
    InflateState inflate_;
    hash::HashKind hash_kind_ = hash::HashKind::Sha1;
    std::int32_t compression_level_ = -1;
    std::uint32_t shared_mode_ = 0;
    std::uint32_t shared_mode_bits_ = 0;
    cache::PackCacheFactory pack_factory_;
    std::unique_ptr<cache::PackCache> pack_cache_;
    cache::ObjectCacheFactory object_factory_;
    std::unique_ptr<cache::ObjectCache> object_cache_;
};

} // namespace zev::odb
