/*
 * Copies pack entries into and out of a weighted map keyed by pack and offset. An entry weighs the
 * length of its data, and callers never hold references into the map.
 */
#include "odb/cache/memory_capped_hashmap.hpp"

#include "error/panic.hpp"
#include "odb/cache/copy_into.hpp"
#include "utils/random.hpp"

namespace zev::odb::cache {

namespace {

std::uint64_t map_seed() {
    // A fixed fallback only weakens the spread, never correctness.
    return utils::random_u64().value_or(0x9e3779b97f4a7c15ULL);
}

} // namespace

// Multiplying the pack id first keeps swapped pairs apart: a bare XOR would give 3 for both pack
// 1, offset 2 and pack 2, offset 1.
std::size_t MemoryCappedHashmap::KeyHash::operator()(const Key& key) const {
    std::uint64_t pack = std::uint64_t{key.first} * 0x9e3779b97f4a7c15ULL;
    return std::hash<std::uint64_t>{}(seed ^ pack ^ key.second);
}

MemoryCappedHashmap::MemoryCappedHashmap(std::size_t capacity)
    : map_(capacity, KeyHash{map_seed()}) {
    error::check_invariant(capacity != 0, "a memory-capped cache needs a capacity");
}

void MemoryCappedHashmap::put(std::uint32_t pack_id, std::uint64_t offset,
                              std::span<const std::uint8_t> data, ObjectKind kind,
                              std::size_t compressed_size) {
    // Judged before copying: an entry that can never be stored is not copied.
    if (!map_.admits(data.size())) {
        return;
    }
    // A spare entry brings its buffer's memory along, so both its data and its info are
    // overwritten before it goes in.
    Entry entry = map_.take_spare();
    copy_into(entry.data, data);
    entry.info = PackEntryInfo{kind, compressed_size};
    // The weight must be the one `admits` was asked about.
    map_.insert(Key{pack_id, offset}, std::move(entry), data.size());
}

std::optional<PackEntryInfo> MemoryCappedHashmap::get(std::uint32_t pack_id, std::uint64_t offset,
                                                      Buffer& out) {
    // The pointer is used up before the map is touched again; on a miss `out` keeps its old
    // content.
    const Entry* entry = map_.get(Key{pack_id, offset});
    if (entry == nullptr) {
        return std::nullopt;
    }
    copy_into(out, entry->data);
    return entry->info;
}

} // namespace zev::odb::cache
