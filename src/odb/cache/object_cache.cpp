/*
 * Caches whole objects by id in a weighted map, copying data in on `put` and out on `get`. Both
 * the admission check and the insertion use the weight from `weight_of`.
 */
#include "odb/cache/object_cache.hpp"

#include <cstring>

#include "error/panic.hpp"
#include "odb/cache/copy_into.hpp"

namespace zev::odb::cache {

// A digest is already evenly spread, so its first eight bytes serve as the hash. memcpy avoids an
// unaligned read, and the digest must have at least eight bytes.
std::size_t MemoryCappedObjectHashmap::IdHash::operator()(const hash::ObjectId& id) const {
    std::uint64_t value = 0;
    std::memcpy(&value, id.digest().data(), sizeof value);
    return static_cast<std::size_t>(value);
}

MemoryCappedObjectHashmap::MemoryCappedObjectHashmap(std::size_t capacity)
    : map_(capacity, IdHash{}) {
    error::check_invariant(capacity != 0, "a memory-capped cache needs a capacity");
}

// Adds a fixed share per entry, so even empty objects use up capacity: 100 data bytes under a
// 20-byte digest weigh 100 + 20 + 32 = 152.
std::size_t MemoryCappedObjectHashmap::weight_of(const hash::ObjectId& id,
                                                 std::size_t data_length) {
    return data_length + id.digest().size() + 32;
}

void MemoryCappedObjectHashmap::put(const hash::ObjectId& id, ObjectKind kind,
                                    std::span<const std::uint8_t> data) {
    std::size_t weight = weight_of(id, data.size());
    // Judged before copying: an object that can never be stored is not copied.
    if (!map_.admits(weight)) {
        return;
    }
    Entry entry = map_.take_spare();
    copy_into(entry.data, data);
    entry.kind = kind;
    map_.insert(id, std::move(entry), weight);
}

std::optional<ObjectKind> MemoryCappedObjectHashmap::get(const hash::ObjectId& id, Buffer& out) {
    const Entry* entry = map_.get(id);
    // A miss leaves `out` as it was.
    if (entry == nullptr) {
        return std::nullopt;
    }
    copy_into(out, entry->data);
    return entry->kind;
}

} // namespace zev::odb::cache
