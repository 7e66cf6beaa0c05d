/*
 * Opens a multi-pack-index and validates its layout. `MultiIndexFile::at` maps the file, reads the
 * fixed header, then finds the remaining parts through the chunk table. The order matters: the
 * pack count from the header drives the name parsing, and the object total from the fan-out fixes
 * the sizes expected of the lookup and offset chunks. A failed check ends the opening with an
 * error, and the partly filled object is dropped, which unmaps the file.
 */
#include "odb/multi_index/multi_index_file.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "bstr/utf8.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/result.hpp"
#include "odb/chunk/big_endian.hpp"
#include "odb/multi_index/pack_names.hpp"
#include "path/os_path.hpp"

namespace zev::odb::multi_index {

namespace {

using error::ErrorClass;
using error::Message;

// Bytes a multi-pack-index has at least: header, a table of five entries,
// the fan-out and a SHA-1 checksum.
constexpr std::uint64_t kMinFileBytes = 12 + 5 * 12 + 1024 + 20;

// The chunk table follows directly on the 12-byte header.
constexpr std::size_t kTocOffset = 12;
constexpr std::uint64_t kFanBytes = 256 * 4;

// The default argument is evaluated at the call, so the error carries the place of the failed
// check and not of this helper.
error::Error corrupt(std::string text,
                     std::source_location location = std::source_location::current()) {
    return error::make_error(Message(std::move(text)).with_class(ErrorClass::corruption()),
                             location);
}

error::Error corrupt_over(const char* text, error::Error lower,
                          std::source_location location = std::source_location::current()) {
    return error::raise_over(Message(text).with_class(ErrorClass::corruption()), std::move(lower),
                             location);
}

// `subspan` does no bounds check, so `range` has to lie within `file`.
std::span<const std::uint8_t> slice(std::span<const std::uint8_t> file, chunk::ChunkRange range) {
    return file.subspan(static_cast<std::size_t>(range.start),
                        static_cast<std::size_t>(range.size()));
}

} // namespace

Result<MultiIndexFile> MultiIndexFile::at(std::string path,
                                          std::optional<std::uint64_t> alloc_limit) {
    auto mapped = MappedFile::open(path);
    if (!mapped) {
        return std::unexpected(
            error::raise_over(Message(fmt::format("Could not open multi-index file at \"{}\"",
                                                  bstr::to_lossy_utf8(path))),
                              std::move(mapped.error())));
    }
    MultiIndexFile file;
    // `path` is moved only now because the error above still quotes it.
    file.path_ = std::move(path);
    file.map_ = std::move(*mapped);
    // The span points at the mapped bytes themselves, which stay where they are when a
    // `MappedFile` is moved.
    std::span<const std::uint8_t> data = file.map_.bytes();

    // Past this point there are at least 1116 bytes, so the header reads at offsets 0 to 11 need
    // no checks of their own.
    if (data.size() < kMinFileBytes) {
        return std::unexpected(corrupt("multi-index file is truncated and too short"));
    }
    if (!std::equal(data.begin(), data.begin() + 4, "MIDX")) {
        return std::unexpected(corrupt("Invalid signature"));
    }
    file.version_ = data[4];
    if (file.version_ != 1) {
        return std::unexpected(error::make_error(
            Message(fmt::format("Unsupported multi-index version: {}", file.version_))
                .with_class(ErrorClass::unsupported())));
    }
    // The hash kind decides the id length used further down: 20 bytes for SHA-1, 32 for SHA-256.
    switch (data[5]) {
    case 1:
        file.hash_kind_ = hash::HashKind::Sha1;
        break;
    case 2:
        file.hash_kind_ = hash::HashKind::Sha256;
        break;
    default:
        return std::unexpected(
            error::make_error(Message(fmt::format("Unsupported hash kind: {}", data[5]))
                                  .with_class(ErrorClass::unsupported())));
    }
    std::uint8_t num_chunks = data[6];
    file.num_packs_ = chunk::read_be32(data.subspan(8));

    auto chunks = chunk::ChunkIndex::from_bytes(data, kTocOffset, num_chunks);
    if (!chunks) {
        return std::unexpected(
            corrupt_over("Could not decode multi-index chunk table", std::move(chunks.error())));
    }
    file.chunks_ = std::move(*chunks);

    auto names_range = file.chunks_.offset_by_id(chunk::id_from("PNAM"));
    if (!names_range) {
        return std::unexpected(
            corrupt_over("Could not read multi-index pack names", std::move(names_range.error())));
    }
    auto names = read_pack_names(slice(data, *names_range), file.num_packs_, alloc_limit);
    if (!names) {
        return take_error(names);
    }
    file.pack_names_ = std::move(*names);

    auto fan_range = file.chunks_.offset_by_id(chunk::id_from("OIDF"));
    if (!fan_range) {
        return std::unexpected(
            corrupt_over("Could not read multi-index fan", std::move(fan_range.error())));
    }
    // An exact size, so that the 256 reads of the loop stay inside the slice.
    if (fan_range->size() != kFanBytes) {
        return std::unexpected(
            corrupt("The multi-index fan doesn't have the correct size of 256 * 4 bytes"));
    }
    auto fan_bytes = slice(data, *fan_range);
    // Entry i counts the objects whose id starts with a byte of at most i, so the values can't
    // fall. A start of 2, 2, 5 means two ids under 00, none under 01 and three under 02; 2, 2, 1
    // is refused at i = 2.
    for (std::size_t i = 0; i < 256; ++i) {
        file.fan_[i] = chunk::read_be32(fan_bytes.subspan(i * 4));
        if (i > 0 && file.fan_[i] < file.fan_[i - 1]) {
            return std::unexpected(
                corrupt("multi-index fan-out table must be monotonically increasing"));
        }
    }
    // As the entries never fall, the last one is the total. It is held in 64 bits so that the size
    // products below can't overflow: 3 SHA-1 objects need a lookup chunk of 60 bytes and an offset
    // chunk of 24.
    std::uint64_t objects = file.fan_[255];
    std::uint64_t hash_len = hash::digest_length(file.hash_kind_);

    auto lookup = file.chunks_.offset_by_id(chunk::id_from("OIDL"));
    if (!lookup) {
        return std::unexpected(corrupt_over("Could not find the multi-index object-id lookup chunk",
                                            std::move(lookup.error())));
    }
    if (lookup->size() != hash_len * objects) {
        return std::unexpected(corrupt(
            "The chunk with alphabetically ordered object ids doesn't have the correct size"));
    }
    file.lookup_ = *lookup;

    auto offsets = file.chunks_.offset_by_id(chunk::id_from("OOFF"));
    if (!offsets) {
        return std::unexpected(corrupt_over("Could not find the multi-index pack-offset chunk",
                                            std::move(offsets.error())));
    }
    if (offsets->size() != 8 * objects) {
        return std::unexpected(
            corrupt("The chunk with offsets into the pack doesn't have the correct size"));
    }
    file.offsets_ = *offsets;

    // An optional chunk: when it isn't found, `large_offsets_` stays empty and the opening goes
    // on. Its length isn't tied to the object count, so only whole 8-byte entries are required.
    if (auto large = file.chunks_.offset_by_id(chunk::id_from("LOFF"))) {
        if (large->size() % 8 != 0) {
            return std::unexpected(corrupt(
                "The chunk with large offsets into the pack doesn't have the correct size"));
        }
        file.large_offsets_ = *large;
    }

    // `back()` is valid because the required chunks were found, so the table has entries. Exactly
    // one digest must follow the last entry's range: in a SHA-1 file of 2000 bytes that range has
    // to end at 1980.
    std::uint64_t chunks_end = file.chunks_.entries().back().range.end;
    if (data.size() - chunks_end != hash_len) {
        return std::unexpected(corrupt("Trailing checksum didn't have the expected size or there "
                                       "were unknown bytes after the checksum."));
    }
    return file;
}

} // namespace zev::odb::multi_index
