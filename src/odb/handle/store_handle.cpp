/*
 * Builds, moves and releases handles on a shared store. Making one registers it first, then copies
 * the store's options, takes a snapshot of the slot map and creates the configured caches. mode_
 * records that the handle is counted in the store: it travels with a move, and drop() clears it
 * while taking the count back, so a registration is undone only once.
 */
#include "odb/handle/store_handle.hpp"

#include <array>
#include <thread>

#include <zlib.h>

#include "odb/cache/memory_capped_hashmap.hpp"
#include "odb/cache/static_linked_list.hpp"

namespace zev::odb {

namespace {

void put_be64(std::uint8_t* out, std::uint64_t value) {
    for (int i = 7; i >= 0; --i) {
        out[i] = static_cast<std::uint8_t>(value & 0xff);
        value >>= 8;
    }
}

// An explicit size of 0 gives an empty factory, which make() takes as no cache; another size
// selects MemoryCappedHashmap. Without an explicit size StaticLinkedList is used, and a default
// limit of 0 is passed on as no bound. The factories capture the number by value, so they do not
// depend on `settings` afterwards.
cache::PackCacheFactory choose_pack_cache(const CacheSettings& settings) {
    if (settings.pack_cache_bytes) {
        if (*settings.pack_cache_bytes == 0) {
            return {};
        }
        auto capacity = static_cast<std::size_t>(*settings.pack_cache_bytes);
        return [capacity] { return std::make_unique<cache::MemoryCappedHashmap>(capacity); };
    }
    std::size_t limit = settings.default_pack_cache_limit
                            ? static_cast<std::size_t>(*settings.default_pack_cache_limit)
                            : kDefaultPackCacheLimit;
    return [limit] { return std::make_unique<cache::StaticLinkedList>(limit); };
}

cache::ObjectCacheFactory choose_object_cache(const CacheSettings& settings) {
    if (!settings.object_cache_bytes || *settings.object_cache_bytes == 0) {
        return {};
    }
    auto capacity = static_cast<std::size_t>(*settings.object_cache_bytes);
    return [capacity] { return std::make_unique<cache::MemoryCappedObjectHashmap>(capacity); };
}

} // namespace

SnapshotMarker StoreHandle::marker_of(const SlotMap& map) {
    // The address fills the first 8 bytes and the loaded count the last 8.
    std::array<std::uint8_t, 16> bytes{};
    put_be64(bytes.data(), reinterpret_cast<std::uintptr_t>(&map));
    put_be64(bytes.data() + 8, map.loaded_indices->load());
    auto crc = ::crc32(0L, bytes.data(), static_cast<uInt>(bytes.size()));
    return SnapshotMarker{map.generation, static_cast<std::uint32_t>(crc)};
}

StoreHandle StoreHandle::make(std::shared_ptr<Store> store, const CacheSettings& settings) {
    StoreHandle handle;
    // Counted while `store` is still set, as it is moved from below. Once mode_ is set, the
    // handle's destructor takes the count back if a later step throws.
    store->plain_handles().fetch_add(1);
    handle.mode_ = HandleMode::Plain;
    handle.store_ = std::move(store);

    const StoreOptions& options = handle.store_->options();
    handle.hash_kind_ = handle.store_->hash_kind();
    handle.compression_level_ = options.compression_level;
    handle.shared_mode_ = options.shared_mode;
    handle.shared_mode_bits_ = options.shared_mode_bits;

    std::shared_ptr<SlotMap> map = handle.store_->load_slot_map();
    // Waits until no index is being loaded, fetching the map again each round in case the store
    // has replaced it.
    while (map->num_indices_currently_being_loaded->load() != 0) {
        std::this_thread::yield();
        map = handle.store_->load_slot_map();
    }
    handle.snapshot_.marker = marker_of(*map);
    // A map whose loose databases were never filled has loaded nothing.
    if (!map->loose_dbs->empty()) {
        handle.snapshot_.indices = Store::collect_snapshot_indices(*map);
    }
    handle.snapshot_.loose_dbs = map->loose_dbs;
    // The snapshot has what it needs, so the map is let go before the caches are built.
    map.reset();

    handle.pack_factory_ = choose_pack_cache(settings);
    if (handle.pack_factory_) {
        handle.pack_cache_ = handle.pack_factory_();
    }
    handle.object_factory_ = choose_object_cache(settings);
    if (handle.object_factory_) {
        handle.object_cache_ = handle.object_factory_();
    }
    return handle;
}

StoreHandle& StoreHandle::operator=(StoreHandle&& other) noexcept {
    if (this != &other) {
        // Must come first, as it needs the old store_ to take back this handle's own count.
        drop();
        store_ = std::move(other.store_);
        // Moving from an optional would leave it engaged, so it is emptied explicitly.
        mode_ = std::exchange(other.mode_, std::nullopt);
        snapshot_ = std::move(other.snapshot_);
        inflate_ = std::move(other.inflate_);
        hash_kind_ = other.hash_kind_;
        compression_level_ = other.compression_level_;
        shared_mode_ = other.shared_mode_;
        shared_mode_bits_ = other.shared_mode_bits_;
        pack_factory_ = std::move(other.pack_factory_);
        pack_cache_ = std::move(other.pack_cache_);
        object_factory_ = std::move(other.object_factory_);
        object_cache_ = std::move(other.object_cache_);
    }
    return *this;
}

void StoreHandle::drop() {
    auto mode = std::exchange(mode_, std::nullopt);
    if (mode && store_) {
        // Locked handles are counted down under the write lock. The guard ends with this block,
        // before store_.reset() can give up the last reference to the store.
        if (*mode == HandleMode::Locked) {
            std::lock_guard lock(store_->write_lock());
            store_->locked_handles().fetch_sub(1);
        } else {
            store_->plain_handles().fetch_sub(1);
        }
    }
    store_.reset();
    snapshot_ = IndexSnapshot{};
    inflate_.release();
    pack_cache_.reset();
    pack_factory_ = nullptr;
    object_cache_.reset();
    object_factory_ = nullptr;
}

} // namespace zev::odb
