#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// The binary search over the records of a sorted packed-refs, written once for
// every way of reaching the bytes (a buffer in memory, positioned reads of the
// file), so that all of them start a prefix at the same record.
namespace zev::ref {

struct PackedSearchResult {
    bool found;
    // Offset into the records: the matching record, or where the key would
    // be inserted.
    std::size_t position;
    // Some probed record could not be read.
    bool parse_failure;
};

// The start of the record holding byte `position`: the start of its line,
// or of the line before when that is a peeled line ("^..."). `Bytes` offers
// `size()`, `byte(at)` and `rfind_newline(at)` (the last LF at or before
// `at`; none when there is none).
template <class Bytes> std::size_t packed_record_start(Bytes& bytes, std::size_t position) {
    if (position == 0) {
        return 0;
    }
    std::optional<std::size_t> newline = bytes.rfind_newline(position - 1);
    if (!newline) {
        return 0;
    }
    std::size_t start = *newline + 1;
    if (start >= bytes.size()) {
        return 0;
    }
    if (bytes.byte(start) != '^') {
        return start;
    }
    if (*newline == 0) {
        return 0;
    }
    std::optional<std::size_t> previous = bytes.rfind_newline(*newline - 1);
    return previous ? *previous + 1 : 0;
}

// `Records` offers `size()`, `record_start_before(position)` (the start of the
// record holding that byte) and `name_at(start)` (the name of the record
// starting there, taken without a full parse; none when it cannot be taken;
// the view lives until the next call). The search runs over byte positions,
// not records, with a fixed number of probes and no early exit.
template <class Records>
PackedSearchResult search_packed_records(Records& records, std::string_view key) {
    bool parse_failure = false;
    // Whether the name of the record holding `position` is at most the key;
    // an unreadable name counts as the empty name.
    auto probe = [&](std::size_t position, std::size_t& start) {
        start = records.record_start_before(position);
        std::optional<std::string_view> name = records.name_at(start);
        if (!name) {
            parse_failure = true;
        }
        return name.value_or(std::string_view()).compare(key);
    };
    std::size_t size = records.size();
    if (size == 0) {
        return {false, 0, false};
    }
    std::size_t base = 0;
    std::size_t start = 0;
    while (size > 1) {
        std::size_t half = size / 2;
        std::size_t mid = base + half;
        if (probe(mid, start) <= 0) {
            base = mid;
        }
        size -= half;
    }
    int order = probe(base, start);
    if (order == 0) {
        return {true, start, parse_failure};
    }
    // The record after the one at `base`; the end when that was the last.
    std::size_t position = start;
    if (order < 0) {
        position =
            base + 1 < records.size() ? records.record_start_before(base + 1) : records.size();
    }
    return {false, position, parse_failure};
}

} // namespace zev::ref
