/*
 * Parses packed-refs text through string views, so nothing is copied and results live only as long
 * as the bytes they view. parse_packed_header() and then repeated parse_packed_record() calls walk
 * the text by moving one shared cursor. packed_record_name() is the cheap variant for searches
 * that land on a record start and need just the name.
 */
#include "ref/packed_decode.hpp"

#include <algorithm>
#include <source_location>

#include "error/exn.hpp"
#include "error/message.hpp"
#include "utils/hex.hpp"
#include "validate/reference.hpp"

namespace zev::ref {

namespace {

constexpr std::string_view kPackedHeaderStart = "# pack-refs with: ";

error::Message malformed() {
    return error::Message("Malformed packed reference").with_class(error::ErrorClass::corruption());
}

// The default argument is evaluated at the call, so the error carries the place of the check that
// failed, not of this helper.
std::unexpected<error::Error>
fail(std::source_location location = std::source_location::current()) {
    return std::unexpected(error::make_error(malformed(), location));
}

// Takes exactly `count` hexadecimal digits off the cursor. On failure neither the cursor nor
// `digits` changes.
bool take_digits(std::string_view& cursor, std::size_t count, std::string_view& digits) {
    if (cursor.size() < count ||
        !std::all_of(cursor.begin(), cursor.begin() + static_cast<long>(count), [](char c) {
            // Without the cast, a byte above 127 could become a negative table index where char is
            // signed.
            return utils::kHexLow[static_cast<unsigned char>(c)] != utils::kNotHex;
        })) {
        return false;
    }
    digits = cursor.substr(0, count);
    cursor.remove_prefix(count);
    return true;
}

// Removes the line end (LF or CRLF) at the start of `cursor`; false when
// there is none there.
bool consume_line_end(std::string_view& cursor) {
    if (cursor.starts_with("\r\n")) {
        cursor.remove_prefix(2);
        return true;
    }
    if (cursor.starts_with('\n')) {
        cursor.remove_prefix(1);
        return true;
    }
    return false;
}

} // namespace

std::optional<bool> parse_packed_header(std::string_view& cursor) {
    if (!cursor.starts_with(kPackedHeaderStart)) {
        return std::nullopt;
    }
    // Works on a copy, so each early return leaves the caller's cursor where it was.
    std::string_view rest = cursor.substr(kPackedHeaderStart.size());
    std::size_t end = rest.find_first_of("\r\n");
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view words = rest.substr(0, end);
    rest.remove_prefix(end);
    if (!consume_line_end(rest)) {
        return std::nullopt;
    }
    bool sorted = false;
    while (true) {
        // Compares whole words between single spaces, so "unsorted" does not count. For "peeled
        // sorted " the words are "peeled", "sorted" and an empty last one, which matches nothing.
        std::size_t space = words.find(' ');
        if (words.substr(0, space) == "sorted") {
            sorted = true;
        }
        if (space == std::string_view::npos) {
            break;
        }
        words.remove_prefix(space + 1);
    }
    cursor = rest;
    return sorted;
}

std::optional<std::string_view> packed_record_name(std::string_view rest, std::size_t digits) {
    // Needs at least one byte after the blank: with 40 digits, `rest` must hold 42 bytes or more
    // before rest[digits] is read.
    if (rest.size() <= digits + 1 || rest[digits] != ' ') {
        return std::nullopt;
    }
    rest.remove_prefix(digits + 1);
    std::size_t end = rest.find_first_of("\r\n");
    if (end == std::string_view::npos || end == 0) {
        return std::nullopt;
    }
    // A CR ends the name only as part of CRLF, the same rule consume_line_end() applies in the
    // full parse.
    if (rest[end] == '\r' && (end + 1 >= rest.size() || rest[end + 1] != '\n')) {
        return std::nullopt;
    }
    return rest.substr(0, end);
}

// The cursor moves step by step, so after an error it may stand in the middle of the record; a
// caller that wants to resume must parse with a copy.
Result<PackedRecord> parse_packed_record(std::string_view& cursor, hash::HashKind kind) {
    const std::size_t digits = hash::hex_length(kind);
    PackedRecord record;
    if (!take_digits(cursor, digits, record.target)) {
        return fail();
    }
    if (!cursor.starts_with(' ')) {
        return fail();
    }
    cursor.remove_prefix(1);
    std::size_t end = cursor.find_first_of("\r\n");
    if (end == std::string_view::npos) {
        return fail();
    }
    record.name = cursor.substr(0, end);
    cursor.remove_prefix(end);
    if (!consume_line_end(cursor)) {
        return fail();
    }
    if (auto valid =
            validate::reference::validate(record.name, validate::ReferenceNameMode::Complete);
        !valid) {
        return std::unexpected(valid.error().raise().raise(malformed()).into_error());
    }
    // A peeled line belongs to the record directly above it, so a broken one fails the whole
    // record.
    if (cursor.starts_with('^')) {
        cursor.remove_prefix(1);
        std::string_view peeled;
        if (!take_digits(cursor, digits, peeled)) {
            return fail();
        }
        if (!consume_line_end(cursor)) {
            return fail();
        }
        record.peeled = peeled;
    }
    return record;
}

} // namespace zev::ref
