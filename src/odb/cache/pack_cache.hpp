#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "odb/cache/object_kind.hpp"

namespace zev::odb::cache {

struct PackEntryInfo {
    ObjectKind kind = ObjectKind::Blob;
    std::size_t compressed_size = 0;
    friend bool operator==(const PackEntryInfo&, const PackEntryInfo&) = default;
};

// Decoded pack entries keyed by pack number and offset in the pack.
class PackCache {
  public:
    PackCache() = default;
    PackCache(const PackCache&) = delete;
    PackCache& operator=(const PackCache&) = delete;
    virtual ~PackCache() = default;

    virtual void put(std::uint32_t pack_id, std::uint64_t offset,
                     std::span<const std::uint8_t> data, ObjectKind kind,
                     std::size_t compressed_size) = 0;
    // On a hit `out` holds a copy of the entry; on a miss it is unchanged.
    virtual std::optional<PackEntryInfo> get(std::uint32_t pack_id, std::uint64_t offset,
                                             Buffer& out) = 0;
};

using PackCacheFactory = std::function<std::unique_ptr<PackCache>()>;

} // namespace zev::odb::cache
