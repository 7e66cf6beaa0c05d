#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "hash/object_id.hpp"
#include "odb/cache/object_kind.hpp"
#include "odb/cache/weighted_lru.hpp"

namespace zev::odb::cache {

// Whole objects keyed by their id.
class ObjectCache {
  public:
    ObjectCache() = default;
    ObjectCache(const ObjectCache&) = delete;
    ObjectCache& operator=(const ObjectCache&) = delete;
    virtual ~ObjectCache() = default;

    virtual void put(const hash::ObjectId& id, ObjectKind kind,
                     std::span<const std::uint8_t> data) = 0;
    // On a hit `out` holds a copy of the object; on a miss it is unchanged.
    virtual std::optional<ObjectKind> get(const hash::ObjectId& id, Buffer& out) = 0;
};

using ObjectCacheFactory = std::function<std::unique_ptr<ObjectCache>()>;

// Objects in a least-recently-used map bounded by the total weight: data
// length, digest length and 32 per object.
class MemoryCappedObjectHashmap final : public ObjectCache {
  public:
    // `capacity` must not be 0.
    explicit MemoryCappedObjectHashmap(std::size_t capacity);

    void put(const hash::ObjectId& id, ObjectKind kind,
             std::span<const std::uint8_t> data) override;
    std::optional<ObjectKind> get(const hash::ObjectId& id, Buffer& out) override;

    std::size_t size() const { return map_.size(); }
    std::size_t weight() const { return map_.weight(); }

    static std::size_t weight_of(const hash::ObjectId& id, std::size_t data_length);

  private:
    // Digests are uniformly distributed: their first eight bytes will do.
    struct IdHash {
        std::size_t operator()(const hash::ObjectId& id) const;
    };
    struct Entry {
        Buffer data;
        ObjectKind kind = ObjectKind::Blob;
    };

    WeightedLru<hash::ObjectId, Entry, IdHash> map_;
};

} // namespace zev::odb::cache
