#pragma once

#include <optional>
#include <string_view>

#include "error/result.hpp"
#include "hash/object_id.hpp"

// The syntax of "packed-refs": an optional header line, then records of an
// object id, a space and a full name, each optionally followed by a peeled
// line "^<id>"; every line ends with LF or CRLF.
namespace zev::ref {

// One record, viewing the buffer it was parsed from.
struct PackedRecord {
    std::string_view name;
    // The hexadecimal digits of the target and of the peeled line.
    std::string_view target;
    std::optional<std::string_view> peeled;
};

// The header line at `cursor`: whether it has the word "sorted"; none when it
// is not a header. Moves the cursor past the line on success.
std::optional<bool> parse_packed_header(std::string_view& cursor);

// The name of the record at the start of `rest`, taken lightly for a search:
// the digits are not examined and the name is not validated; none when the
// line has no blank after the digits, no line end or an empty name.
std::optional<std::string_view> packed_record_name(std::string_view rest, std::size_t digits);

// The record (and its peeled line) at `cursor`, which moves past both on
// success; "Malformed packed reference" otherwise.
Result<PackedRecord> parse_packed_record(std::string_view& cursor, hash::HashKind kind);

} // namespace zev::ref
