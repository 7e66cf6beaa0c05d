#pragma once

#include <cstdint>
#include <string_view>

// Glob matching of byte strings: "*", "**", "?", "\" escapes and bracket sets.
namespace zev::glob {

// Flag bits; combine with `|`.
enum class WildmatchMode : std::uint8_t {
    None = 0,
    // "*", "?" and sets never match "/", and "**" matches whole directories.
    SlashSensitive = 1U << 0U,
    // ASCII capitals of pattern and text (set members too) compare as lower case.
    CaseFold = 1U << 1U,
};

constexpr WildmatchMode operator|(WildmatchMode a, WildmatchMode b) {
    return static_cast<WildmatchMode>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}

constexpr bool has_flag(WildmatchMode mode, WildmatchMode flag) {
    return (static_cast<std::uint8_t>(mode) & static_cast<std::uint8_t>(flag)) != 0;
}

// Only `Match` is a match; every other value means no match.
enum class WildmatchResult : std::uint8_t {
    Match = 0,
    NoMatch = 1,
    // No later text position can match either.
    Abort = 2,
    // No match for this "*", but an enclosing "**" may still try further on.
    AbortToDoubleStar = 3,
    // The pattern nests stars too deeply to be followed.
    DepthLimit = 4,
};

// Nested matches pass `depth + 1`; a call at this depth gives `DepthLimit`.
inline constexpr std::uint32_t wildmatch_depth_limit = 64;

// Matches `text` against the glob `pattern`; callers start at depth 0.
// Never allocates and never fails: a malformed pattern simply does not match.
WildmatchResult wildmatch(std::string_view pattern, std::string_view text, WildmatchMode mode,
                          std::uint32_t depth = 0);

} // namespace zev::glob
