/*
 * Walks packed-refs bytes record by record, keeping the unread rest and its line number as the
 * only changing state. create() steps over a header if there is one, and next() hands each record
 * to parse_packed_record(), moving on by the parsed lines or, after an error, by a single line.
 */
#include "ref/packed_iter.hpp"

#include "error/excerpt.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"

namespace zev::ref {

using error::Message;

namespace {

// The most of a failed line a report shows: an object id and the start of a
// name. A broken file may hold lines of many megabytes.
constexpr std::size_t kShownCharacters = 100;

} // namespace

Result<PackedIter> PackedIter::create(std::string_view bytes, hash::HashKind kind,
                                      std::optional<std::string> prefix) {
    if (!bytes.starts_with('#')) {
        return PackedIter(bytes, 1, kind, std::move(prefix));
    }
    std::string_view rest = bytes;
    if (!parse_packed_header(rest)) {
        std::string_view first_line = bytes.substr(0, bytes.find('\n'));
        if (first_line.ends_with('\r')) {
            first_line.remove_suffix(1);
        }
        return std::unexpected(error::make_error(
            Message("Invalid packed reference header")
                .with_class(error::ErrorClass::corruption())
                .with("input", error::excerpt_value(first_line, kShownCharacters))));
    }
    return PackedIter(rest, 2, kind, std::move(prefix));
}

std::optional<Result<PackedRecord>> PackedIter::next() {
    if (rest_.empty()) {
        return std::nullopt;
    }
    // Parsing a copy keeps rest_ at the start of the failed line, which the error path needs for
    // its excerpt and its skip.
    std::string_view cursor = rest_;
    auto record = parse_packed_record(cursor, kind_);
    if (record) {
        rest_ = cursor;
        line_ += record->peeled ? 2 : 1;
        if (prefix_ && !record->name.starts_with(*prefix_)) {
            // Dropping the rest makes the end final: later calls return none too. Matching records
            // further on are not seen, so a prefix relies on names being in order.
            rest_ = {};
            return std::nullopt;
        }
        return record;
    }
    std::size_t newline = rest_.find('\n');
    std::string_view failed = rest_.substr(0, newline);
    rest_.remove_prefix(newline == std::string_view::npos ? rest_.size() : newline + 1);
    auto error = error::Exn(std::move(record.error()))
                     .raise(Message("Invalid packed reference")
                                .with("input", error::excerpt_value(failed, kShownCharacters))
                                .with("line", line_))
                     .into_error();
    ++line_;
    return std::unexpected(std::move(error));
}

} // namespace zev::ref
