/*
 * Declares a pack entry cache that adapts the weighted map to the `PackCache` interface, with
 * keys, hash and stored entry kept private.
 */
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "odb/cache/pack_cache.hpp"
#include "odb/cache/weighted_lru.hpp"

namespace zev::odb::cache {

// Pack entries in a least-recently-used map bounded by the total length of
// their data.
class MemoryCappedHashmap final : public PackCache {
  public:
    // `capacity` must not be 0.
    explicit MemoryCappedHashmap(std::size_t capacity);

    void put(std::uint32_t pack_id, std::uint64_t offset, std::span<const std::uint8_t> data,
             ObjectKind kind, std::size_t compressed_size) override;
    std::optional<PackEntryInfo> get(std::uint32_t pack_id, std::uint64_t offset,
                                     Buffer& out) override;

    std::size_t size() const { return map_.size(); }
    // Counts data bytes only; keys and entry infos add nothing, so real memory use is higher.
    std::size_t weight() const { return map_.weight(); }
    std::size_t spare_buffers() const { return map_.spare_count(); }

  private:
    using Key = std::pair<std::uint32_t, std::uint64_t>;
    struct KeyHash {
        // Drawn once per map and fixed from then on, since a changed seed would make stored keys
        // unfindable.
        std::uint64_t seed;
        std::size_t operator()(const Key& key) const;
    };
    struct Entry {
        Buffer data;
        PackEntryInfo info;
    };

    WeightedLru<Key, Entry, KeyHash> map_;
};

} // namespace zev::odb::cache
