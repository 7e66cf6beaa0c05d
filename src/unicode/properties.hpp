#pragma once

#include "unicode/composition_tables.hpp"

#include <cstdint>
#include <optional>
#include <span>

// Per-code-point Unicode properties used by precomposition.
namespace zev::unicode {

using tables::QuickCheck;

// The canonical combining class; 0 for code points not listed.
std::uint8_t combining_class(char32_t code_point);

// The NFC quick-check property.
QuickCheck nfc_quick_check(char32_t code_point);

// The full canonical decomposition, empty when there is none. Hangul
// syllables are not listed: they decompose arithmetically.
std::span<const char32_t> canonical_decomposition(char32_t code_point);

// The primary composite of the pair, not counting Hangul syllables.
std::optional<char32_t> primary_composite(char32_t first, char32_t second);

} // namespace zev::unicode
