/*
 * Holds a packed-refs file in memory and finds records in it by binary search on their names.
 * `open` reads the file and `from_bytes` makes sure the records are sorted, trusting a header that
 * says so and otherwise sorting and rewriting them. Lookups and prefix iteration both start from
 * `binary_search_by_name`, which depends on that order. Positions count from the start of
 * `records()`, not from the start of the file.
 */
#include "ref/packed_buffer.hpp"

#include <algorithm>
#include <vector>

#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/result.hpp"
#include "ref/packed_search.hpp"
#include "utils/file_io.hpp"

namespace zev::ref {

namespace {

using error::Message;

// The records of a buffer, as the search reads them.
struct InMemoryRecords {
    // Starts at a record, with no header before it, so position 0 is a valid record start.
    std::string_view bytes;
    // The hex length of one object id, needed to find the name in a record.
    std::size_t digits;

    std::size_t size() const { return bytes.size(); }
    std::size_t record_start_before(std::size_t position) const {
        return PackedBuffer::record_start_before(bytes, position);
    }
    std::optional<std::string_view> name_at(std::size_t start) const {
        return packed_record_name(bytes.substr(start), digits);
    }
};

// Every record of an unsorted file, sorted by name and written again with LF.
Result<std::string> sorted_records(std::string_view records, hash::HashKind kind) {
    // No prefix is given, so every record is visited. One bad record fails the whole sort instead
    // of being lost from the result.
    auto iter = PackedIter::create(records, kind);
    if (!iter) {
        return std::unexpected(
            error::raise_over(Message("Could not iterate unsorted packed refs"), iter.error()));
    }
    std::vector<PackedRecord> all;
    while (auto record = iter->next()) {
        if (!*record) {
            return take_error(*record);
        }
        all.push_back(**record);
    }
    // Only views are moved; their bytes stay in `records`, which must outlive this call. Records
    // of the same name keep their order in the file.
    std::ranges::stable_sort(all, {}, &PackedRecord::name);
    std::string out;
    out.reserve(records.size());
    for (const PackedRecord& record : all) {
        out += record.target;
        out += ' ';
        out += record.name;
        out += '\n';
        // The peeled id belongs to the record above it, so it travels with that record through the
        // sort and is written straight after it.
        if (record.peeled) {
            out += '^';
            out += *record.peeled;
            out += '\n';
        }
    }
    return out;
}

} // namespace

Result<std::optional<PackedBuffer>> PackedBuffer::open(const std::string& path,
                                                       hash::HashKind kind) {
    auto data = utils::read_regular_file(path, kMaxPackedRefsBytes);
    if (!data) {
        // Only a missing file counts as having no packed references; other failures are errors, so
        // that references do not silently vanish.
        if (data.error().kind() == error::IoErrorKind::NotFound) {
            return std::nullopt;
        }
        return std::unexpected(error::raise_over(
            Message("Could not open packed refs").with("path", error::path_value(path)),
            std::move(data.error())));
    }
    auto buffer = from_bytes(std::move(*data), path, kind);
    if (!buffer) {
        return take_error(buffer);
    }
    return std::optional<PackedBuffer>(std::move(*buffer));
}

Result<PackedBuffer> PackedBuffer::from_bytes(std::string data, std::string path,
                                              hash::HashKind kind) {
    std::size_t offset = 0;
    // Without a header nothing vouches for the order, so the records are sorted.
    bool sorted = false;
    if (!data.empty() && data.front() == '#') {
        std::string_view cursor = data;
        auto header = parse_packed_header(cursor);
        if (!header) {
            return std::unexpected(error::make_error(
                Message("The header could not be parsed, even though first line started with '#'")
                    .with_class(error::ErrorClass::corruption())));
        }
        // Parsing moves `cursor` past the header, so the difference in length is where the records
        // begin: 500 bytes with 455 left gives an offset of 45.
        offset = data.size() - cursor.size();
        sorted = *header;
    }
    // Sorted data is kept as read, header included; `records()` skips the header by the offset,
    // which saves a copy of a large file.
    if (sorted) {
        return PackedBuffer(std::move(data), offset, std::move(path), kind);
    }
    auto rewritten = sorted_records(std::string_view(data).substr(offset), kind);
    if (!rewritten) {
        return take_error(rewritten);
    }
    // The rewritten text has no header, hence the offset 0.
    return PackedBuffer(std::move(*rewritten), 0, std::move(path), kind);
}

Result<PackedIter> PackedBuffer::iter() const {
    return PackedIter::create(records(), kind_);
}

// In sorted order the names sharing a prefix stand together. Given "refs/bisect/bad",
// "refs/heads/a" and "refs/tags/v1", the prefix "refs/heads/" starts at the second record, whether
// or not a record bears exactly that name.
Result<PackedIter> PackedBuffer::iter_prefixed(std::string_view prefix) const {
    SearchResult start = binary_search_by_name(prefix);
    return PackedIter::create(records().substr(start.position), kind_, std::string(prefix));
}

std::size_t PackedBuffer::record_start_before(std::string_view records, std::size_t position) {
    // Gives `packed_record_start` access to bytes in memory through the calls it works with.
    struct Bytes {
        std::string_view records;
        std::size_t size() const { return records.size(); }
        char byte(std::size_t at) const { return records[at]; }
        std::optional<std::size_t> rfind_newline(std::size_t at) const {
            // The search includes the byte at `at` itself, and npos becomes none.
            std::size_t found = records.rfind('\n', at);
            return found == std::string_view::npos ? std::nullopt : std::optional(found);
        }
    };
    Bytes bytes{records};
    return packed_record_start(bytes, position);
}

PackedBuffer::SearchResult PackedBuffer::binary_search_by_name(std::string_view key) const {
    InMemoryRecords area{records(), hash::hex_length(kind_)};
    return search_packed_records(area, key);
}

Result<std::optional<PackedRecord>>
PackedBuffer::try_find_full_name(std::string_view full_name) const {
    SearchResult search = binary_search_by_name(full_name);
    // Puts the name that was looked up on top of the lower error, for both ways a lookup can fail.
    auto wrap = [&](error::Error lower) {
        return std::unexpected(error::raise_over(Message("Could not decode packed reference")
                                                     .with("name", error::bytes_value(full_name)),
                                                 std::move(lower)));
    };
    // The search has matched the name only; the record is decoded in full here and can still turn
    // out malformed.
    if (search.found) {
        std::string_view cursor = records().substr(search.position);
        auto record = parse_packed_record(cursor, kind_);
        if (!record) {
            return wrap(std::move(record.error()));
        }
        return std::optional<PackedRecord>(*record);
    }
    // A record that could not be read during the search leaves it unknown whether the name exists,
    // so this is an error and not "none".
    if (search.parse_failure) {
        return wrap(error::make_error(Message("Malformed packed reference record")
                                          .with_class(error::ErrorClass::corruption())));
    }
    return std::nullopt;
}

} // namespace zev::ref
