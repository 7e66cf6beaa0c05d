#pragma once

#include <cstdint>
#include <span>

// The Unicode data that precomposition needs, generated from the Unicode
// Character Database (see tools/unicode/generate_tables.py). Every table is
// sorted by code point (compositions by their pair) for binary search.
namespace zev::unicode::tables {

enum class QuickCheck : std::uint8_t { Yes, No, Maybe };

struct CombiningClassRange {
    char32_t first;
    char32_t last;
    std::uint8_t combining_class;
};

// Only No and Maybe are listed; every other code point is Yes.
struct QuickCheckRange {
    char32_t first;
    char32_t last;
    QuickCheck value;
};

// The full canonical decomposition of `code_point` is
// decomposition_code_points()[offset, offset + length).
struct Decomposition {
    char32_t code_point;
    std::uint16_t offset;
    std::uint8_t length;
};

struct Composition {
    char32_t first;
    char32_t second;
    char32_t composite;
};

std::span<const CombiningClassRange> combining_class_ranges();
std::span<const QuickCheckRange> quick_check_ranges();
std::span<const Decomposition> decompositions();
std::span<const char32_t> decomposition_code_points();
std::span<const Composition> compositions();

} // namespace zev::unicode::tables
