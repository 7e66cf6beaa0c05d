/*
 * Decodes a chunk table of contents into entries, returning a validation error instead of an index
 * when a check fails. An entry is a 4-byte id and an 8-byte big-endian offset. A chunk ends where
 * the next entry's chunk starts, so the terminating entry supplies the end of the last one.
 * Lookups by id then scan the decoded entries in order.
 */
#include "odb/chunk/chunk_index.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "bstr/utf8.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "odb/chunk/big_endian.hpp"

namespace zev::odb::chunk {

namespace {

constexpr std::size_t kTocEntryBytes = 12;
constexpr ChunkId kSentinel{0, 0, 0, 0};

// The default argument is evaluated at the call, so the error carries the location of the check
// that failed.
error::Error invalid(std::string text,
                     std::source_location location = std::source_location::current()) {
    return error::Message(std::move(text)).into_validation_error(location);
}

// The id as text for messages (invalid UTF-8 replaced).
std::string id_text(const ChunkId& id) {
    return bstr::to_lossy_utf8(std::string_view(reinterpret_cast<const char*>(id.data()), 4));
}

} // namespace

// The array holds four characters and the terminating null, which is dropped.
ChunkId id_from(const char (&text)[5]) {
    return {static_cast<std::uint8_t>(text[0]), static_cast<std::uint8_t>(text[1]),
            static_cast<std::uint8_t>(text[2]), static_cast<std::uint8_t>(text[3])};
}

Result<ChunkIndex> ChunkIndex::from_bytes(std::span<const std::uint8_t> file,
                                          std::size_t toc_offset, std::uint32_t count) {
    if (count == 0) {
        return std::unexpected(invalid("Empty chunk indices are not allowed as the point of "
                                       "chunked files is to have chunks."));
    }
    // One entry more than `count`, for the terminator: two chunks need 36 bytes. Widening before
    // the addition keeps the largest 32-bit count from wrapping to 0.
    std::uint64_t toc_bytes = kTocEntryBytes * (std::uint64_t{count} + 1);
    // A table offset past the end leaves 0 bytes, where the plain subtraction would wrap to a huge
    // number.
    std::uint64_t available = file.size() > toc_offset ? file.size() - toc_offset : 0;
    if (available < toc_bytes) {
        return std::unexpected(invalid(fmt::format(
            "The table of contents would be {} bytes, but got only {}", toc_bytes, available)));
    }

    // Valid for `i` up to and including `count`, because the size check above covers the
    // terminator.
    auto entry_at = [&](std::uint32_t i) { return file.subspan(toc_offset + i * kTocEntryBytes); };
    auto id_at = [&](std::uint32_t i) {
        ChunkId id{};
        std::copy_n(entry_at(i).begin(), 4, id.begin());
        return id;
    };
    auto offset_at = [&](std::uint32_t i) { return read_be64(entry_at(i).subspan(4)); };

    ChunkIndex index;
    index.entries_.reserve(count);
    std::uint64_t length = file.size();
    for (std::uint32_t i = 0; i < count; ++i) {
        ChunkId id = id_at(i);
        if (id == kSentinel) {
            return std::unexpected(invalid(fmt::format(
                "Sentinel value encountered while processing chunks {} of {}", i, count)));
        }
        // Ids must be unique, as offset_by_id returns the first match.
        bool repeated = std::any_of(index.entries_.begin(), index.entries_.end(),
                                    [&](const ChunkEntry& e) { return e.id == id; });
        if (repeated) {
            return std::unexpected(invalid(
                fmt::format("The chunk of kind '{}' was encountered more than once", id_text(id))));
        }
        std::uint64_t start = offset_at(i);
        if (start > length) {
            return std::unexpected(invalid(fmt::format(
                "The chunk offset {} went past the file of length {} - was it truncated?", start,
                length)));
        }
        std::uint64_t end = offset_at(i + 1);
        if (end > length) {
            return std::unexpected(invalid(fmt::format(
                "The chunk offset {} went past the file of length {} - was it truncated?", end,
                length)));
        }
        // Keeps each range non-empty and its size() from wrapping: offsets 100, 140, 140 fail at
        // the second chunk.
        if (end <= start) {
            return std::unexpected(invalid("All chunk offsets must be incrementing."));
        }
        index.entries_.push_back(ChunkEntry{ChunkRange{start, end}, id});
    }
    // The offset of this entry has already served as the last chunk's end; its id must be the
    // sentinel, or `count` does not match the table.
    ChunkId last = id_at(count);
    if (last != kSentinel) {
        return std::unexpected(
            invalid(fmt::format("Sentinel value wasn't found, saw '{}'", id_text(last))));
    }
    return index;
}

Result<ChunkRange> ChunkIndex::offset_by_id(const ChunkId& id) const {
    for (const ChunkEntry& entry : entries_) {
        if (entry.id == id) {
            return entry.range;
        }
    }
    return std::unexpected(error::make_error(error::Message(
        fmt::format("Chunk named '{}' was not found in chunk file index", id_text(id)))));
}

} // namespace zev::odb::chunk
