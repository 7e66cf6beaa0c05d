#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "hash/object_id.hpp"
#include "ref/packed_decode.hpp"
#include "ref/packed_iter.hpp"
#include "ref/packed_search.hpp"

namespace zev::ref {

// The largest packed-refs file read; a bound against a file that never ends.
inline constexpr std::size_t kMaxPackedRefsBytes = std::size_t{4} << 30;

// A packed-refs file held in memory, its records sorted by name. It is read,
// never mapped: a mapped file truncated by another process would kill the
// reader with SIGBUS. Immutable; records and iterators view its bytes, so it
// must stay where it is while they live.
class PackedBuffer {
  public:
    // None when the file does not exist. An unsorted file is sorted here.
    static Result<std::optional<PackedBuffer>> open(const std::string& path, hash::HashKind kind);
    // The same over bytes already read from `path`.
    static Result<PackedBuffer> from_bytes(std::string data, std::string path, hash::HashKind kind);

    const std::string& path() const { return path_; }
    hash::HashKind kind() const { return kind_; }
    // The records, after any header line.
    std::string_view records() const { return std::string_view(data_).substr(offset_); }

    Result<PackedIter> iter() const;
    // Records whose names start with `prefix`, from the first one not less
    // than it.
    Result<PackedIter> iter_prefixed(std::string_view prefix) const;

    // The record named `full_name`; none when there is none.
    Result<std::optional<PackedRecord>> try_find_full_name(std::string_view full_name) const;

    // Where a search for `key` ends (see `search_packed_records`).
    using SearchResult = PackedSearchResult;
    SearchResult binary_search_by_name(std::string_view key) const;

    // The start of the record holding the byte at `position` of `records`.
    static std::size_t record_start_before(std::string_view records, std::size_t position);

  private:
    PackedBuffer(std::string data, std::size_t offset, std::string path, hash::HashKind kind)
        : data_(std::move(data)), offset_(offset), path_(std::move(path)), kind_(kind) {}

    std::string data_;
    std::size_t offset_;
    std::string path_;
    hash::HashKind kind_;
};

} // namespace zev::ref
