#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "error/result.hpp"

// The table of contents of Git's chunked file formats: ids with the byte
// ranges of their chunks.
namespace zev::odb::chunk {

using ChunkId = std::array<std::uint8_t, 4>;

struct ChunkRange {
    std::uint64_t start = 0;
    // Exclusive.
    std::uint64_t end = 0;

    std::uint64_t size() const { return end - start; }
    friend bool operator==(const ChunkRange&, const ChunkRange&) = default;
};

struct ChunkEntry {
    ChunkRange range;
    ChunkId id{};
};

ChunkId id_from(const char (&text)[5]);

class ChunkIndex {
  public:
    // Decodes `count` entries at `toc_offset` of `file`, followed by the
    // terminating entry. Every range lies inside `file` and is non-empty.
    static Result<ChunkIndex> from_bytes(std::span<const std::uint8_t> file, std::size_t toc_offset,
                                         std::uint32_t count);

    // The range of the chunk with `id`, or the not-found error.
    Result<ChunkRange> offset_by_id(const ChunkId& id) const;

    const std::vector<ChunkEntry>& entries() const { return entries_; }

  private:
    std::vector<ChunkEntry> entries_;
};

} // namespace zev::odb::chunk
