/*
 * Answers per-code-point questions by binary search in the sorted tables. A code point without an
 * entry gets a default: class 0, quick check Yes, or an empty decomposition.
 */
#include "unicode/properties.hpp"

#include <algorithm>
#include <tuple>

namespace zev::unicode {

namespace {

// The range of `ranges` (sorted, disjoint) that holds the code point.
template <typename Range>
const Range* find_range(std::span<const Range> ranges, char32_t code_point) {
    // Finds the first range that starts after the code point, so only the range before it can hold
    // the code point. With ranges 10-20 and 30-40, 25 lands on the second, steps back to the first
    // and fails the test against last.
    auto after = std::ranges::upper_bound(ranges, code_point, {}, &Range::first);
    if (after == ranges.begin()) {
        return nullptr;
    }
    const Range& candidate = *(after - 1);
    return code_point <= candidate.last ? &candidate : nullptr;
}

} // namespace

std::uint8_t combining_class(char32_t code_point) {
    const auto* range = find_range(tables::combining_class_ranges(), code_point);
    return range == nullptr ? 0 : range->combining_class;
}

QuickCheck nfc_quick_check(char32_t code_point) {
    const auto* range = find_range(tables::quick_check_ranges(), code_point);
    return range == nullptr ? QuickCheck::Yes : range->value;
}

std::span<const char32_t> canonical_decomposition(char32_t code_point) {
    auto table = tables::decompositions();
    auto found =
        std::ranges::lower_bound(table, code_point, {}, &tables::Decomposition::code_point);
    if (found == table.end() || found->code_point != code_point) {
        return {};
    }
    return tables::decomposition_code_points().subspan(found->offset, found->length);
}

std::optional<char32_t> primary_composite(char32_t first, char32_t second) {
    auto table = tables::compositions();
    // Pairs compare by first and then by second, the order the table must have for this search.
    auto key = std::tuple(first, second);
    auto found = std::ranges::lower_bound(table, key, {}, [](const tables::Composition& entry) {
        return std::tuple(entry.first, entry.second);
    });
    if (found == table.end() || found->first != first || found->second != second) {
        return std::nullopt;
    }
    return found->composite;
}

} // namespace zev::unicode
