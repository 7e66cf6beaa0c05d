/*
 * Checks the Unicode data that composition builds on, first by single lookups and then by walking
 * the tables. The lookups compare known code points with their combining class, quick check value,
 * decomposition and pair composite. The walks check rules that hold across a table: decompositions
 * need no second pass, composites agree with decompositions, and ranges are ordered. New table
 * data can therefore pass the samples and still fail in a walk.
 */
#include "unicode/properties.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>

#include <optional>
#include <string>
#include <vector>

namespace zev::unicode {
namespace {

std::string code_point_name(char32_t c) {
    return fmt::format("U+{:04X}", static_cast<std::uint32_t>(c));
}

// Copies the parts into a vector, which can be compared with a literal list; an empty one means
// the lookup has no decomposition.
std::vector<char32_t> decomposition_of(char32_t c) {
    auto parts = canonical_decomposition(c);
    return {parts.begin(), parts.end()};
}

TEST(UnicodeProperties, CombiningClasses) {
    EXPECT_EQ(combining_class(U'a'), 0);
    EXPECT_EQ(combining_class(0x00E9), 0);
    EXPECT_EQ(combining_class(0x0301), 230);
    EXPECT_EQ(combining_class(0x0323), 220);
    EXPECT_EQ(combining_class(0x0345), 240);
    EXPECT_EQ(combining_class(0x05B0), 10);
    EXPECT_EQ(combining_class(0x1D165), 216);
    // The last code point there is, so the lookup must also cope with the upper end of the range.
    EXPECT_EQ(combining_class(0x10FFFF), 0);
    // ARABIC PEPET, new in Unicode 16.0.
    EXPECT_EQ(combining_class(0x0897), 230);
}

TEST(UnicodeProperties, QuickCheck) {
    EXPECT_EQ(nfc_quick_check(U'a'), QuickCheck::Yes);
    EXPECT_EQ(nfc_quick_check(0x00E9), QuickCheck::Yes);
    // Maybe means that the answer depends on what comes before: the mark may join a preceding
    // letter, just as the Hangul vowel and trailing consonant below may join a preceding syllable
    // part.
    EXPECT_EQ(nfc_quick_check(0x0301), QuickCheck::Maybe);
    EXPECT_EQ(nfc_quick_check(0x1161), QuickCheck::Maybe);
    EXPECT_EQ(nfc_quick_check(0x11A8), QuickCheck::Maybe);
    // No marks code points that NFC text never contains, since they decompose and nothing composes
    // back to them.
    EXPECT_EQ(nfc_quick_check(0x0340), QuickCheck::No);
    EXPECT_EQ(nfc_quick_check(0x0958), QuickCheck::No);
    EXPECT_EQ(nfc_quick_check(0x212B), QuickCheck::No);
    EXPECT_EQ(nfc_quick_check(0xAC00), QuickCheck::Yes);
}

TEST(UnicodeProperties, DecompositionsAreFull) {
    EXPECT_EQ(decomposition_of(0x00E9), (std::vector<char32_t>{U'e', 0x0301}));
    // One step would give U+1E63 U+0307; the lookup must also split U+1E63 into s U+0323.
    EXPECT_EQ(decomposition_of(0x1E69), (std::vector<char32_t>{U's', 0x0323, 0x0307}));
    EXPECT_EQ(decomposition_of(0x1F82), (std::vector<char32_t>{0x03B1, 0x0313, 0x0300, 0x0345}));
    EXPECT_EQ(decomposition_of(0x212B), (std::vector<char32_t>{U'A', 0x030A}));
    EXPECT_EQ(decomposition_of(0x0344), (std::vector<char32_t>{0x0308, 0x0301}));
    EXPECT_TRUE(decomposition_of(U'a').empty());
    // Hangul syllables do decompose, but by arithmetic; this lookup does not cover them, so a
    // caller has to treat them on its own.
    EXPECT_TRUE(decomposition_of(0xAC00).empty());
    // Compatibility mappings are not canonical.
    EXPECT_TRUE(decomposition_of(0xFB01).empty());
}

TEST(UnicodeProperties, PrimaryComposites) {
    EXPECT_EQ(primary_composite(U'e', 0x0301), std::optional<char32_t>(0x00E9));
    EXPECT_EQ(primary_composite(U'A', 0x030A), std::optional<char32_t>(0x00C5));
    // The first half may itself be a composite: the lookup joins one pair at a time, so U U+0308
    // U+0304 takes two calls.
    EXPECT_EQ(primary_composite(0x00DC, 0x0304), std::optional<char32_t>(0x01D5));
    EXPECT_EQ(primary_composite(0x11099, 0x110BA), std::optional<char32_t>(0x1109A));
    // The order of the pair counts; the starter comes first.
    EXPECT_EQ(primary_composite(0x0301, U'e'), std::nullopt);
    // Composition exclusion (U+0958) and non-starter decomposition (U+0344).
    EXPECT_EQ(primary_composite(0x0915, 0x093C), std::nullopt);
    EXPECT_EQ(primary_composite(0x0308, 0x0301), std::nullopt);
    // Hangul syllables are computed, not listed.
    EXPECT_EQ(primary_composite(0x1100, 0x1161), std::nullopt);
}

// Properties of the data itself that composition relies on.
TEST(UnicodeTables, EveryDecompositionIsFinal) {
    for (const auto& entry : tables::decompositions()) {
        for (char32_t part : canonical_decomposition(entry.code_point)) {
            // If a part could be split further, a caller would have to repeat the lookup; this
            // rule makes a single call enough.
            EXPECT_TRUE(canonical_decomposition(part).empty())
                << code_point_name(entry.code_point) << " holds " << code_point_name(part);
        }
    }
}

TEST(UnicodeTables, EveryCompositeDecomposesToItsPair) {
    for (const auto& entry : tables::compositions()) {
        // Builds the expected result from the pair: for U+01D5 the first half U+00DC gives U
        // U+0308, and appending U+0304 gives the full decomposition.
        std::vector<char32_t> expected = decomposition_of(entry.first);
        // A first half without a decomposition, such as "e", stands for itself.
        if (expected.empty()) {
            expected.push_back(entry.first);
        }
        // Appended as it is, so the walk also fails for a second half that could be split further.
        expected.push_back(entry.second);
        EXPECT_EQ(decomposition_of(entry.composite), expected) << code_point_name(entry.composite);
    }
}

TEST(UnicodeTables, RangesAreSortedAndDisjoint) {
    // Generic, because the two tables have different element types; both need `first` and `last`,
    // with `last` included in the range.
    auto check = [](auto ranges) {
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            EXPECT_LE(ranges[i].first, ranges[i].last);
            if (i > 0) {
                // Strictly less, so neighbours may touch but not share a code point: 5-7 may be
                // followed by 8-9, not by 7-9. Binary search needs this order.
                EXPECT_LT(ranges[i - 1].last, ranges[i].first);
            }
        }
    };
    check(tables::combining_class_ranges());
    check(tables::quick_check_ranges());
}

} // namespace
} // namespace zev::unicode
