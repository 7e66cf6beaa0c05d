/*
 * Tests canonical composition (NFC) of UTF-8 paths through two functions that both return nullopt
 * when the input stays as it is. A table of cases, written as code points and encoded by utf8(),
 * runs through both and expects the same answer. The tests after it cover where they part: one
 * code point beyond the Basic Multilingual Plane makes compose_to_nfc leave the whole input alone,
 * while compose_bytes_to_nfc leaves only the component holding it. The last tests go through the
 * composition table and the Hangul syllables and expect each decomposed form to compose back.
 */
#include "unicode/compose.hpp"

#include "unicode/composition_tables.hpp"
#include "unicode/properties.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace zev::unicode {
namespace {

std::string code_point_name(char32_t c) {
    // Pads to four digits, so 0xE9 prints as U+00E9; larger values take the digits they need. The
    // cast gives fmt a plain integer, which the X format requires.
    return fmt::format("U+{:04X}", static_cast<std::uint32_t>(c));
}

// Encodes without checking, so a surrogate or a value above 0x10FFFF would give invalid UTF-8;
// callers must pass real code points.
std::string utf8(std::u32string_view code_points) {
    std::string out;
    for (char32_t c : code_points) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes hold 5 and 6 bits: U+0301 gives 0xC0 | 0x0C = 0xCC and 0x80 | 0x01 = 0x81.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes hold 4, 6 and 6 bits: U+AC01 gives EA B0 81.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Four bytes hold 3, 6, 6 and 6 bits: U+1F600 gives F0 9F 98 80.
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// One input with the expected result of both operations; an empty
// `composed` means "the input itself".
struct Case {
    // Also becomes the name of the generated test, so it must be unique and made of letters,
    // digits and underscores. The views point at string literals, which live as long as the
    // program.
    std::string_view name;
    std::u32string_view input;
    std::optional<std::u32string_view> composed;
};

// gtest prints a parameter with this operator; without it a failure would show the raw bytes of
// the struct.
std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.name;
}

class ComposeTable : public testing::TestWithParam<Case> {};

// Marks are taken in the order given and never sorted: s U+0307 U+0323 becomes U+1E61 U+0323,
// because U+1E61 has no composite with U+0323, while s U+0323 U+0307 goes through U+1E63 to
// U+1E69. A mark left over blocks later ones of its own class: U+0310 keeps U+0301 from reaching
// the "a", but U+0316, of a lower class, lets it through.
TEST_P(ComposeTable, TextAndBytesAgree) {
    const Case& c = GetParam();
    std::string input = utf8(c.input);
    std::optional<std::string> expected;
    if (c.composed) {
        expected = utf8(*c.composed);
    }
    // Compares optionals, so returning an equal copy of an unchanged input fails as well; the
    // answer there has to be nullopt.
    EXPECT_EQ(compose_to_nfc(input), expected);
    EXPECT_EQ(compose_bytes_to_nfc(input), expected);
}

// clang-format off
const Case cases[] = {
    {"EmptyString",                 U"",                            std::nullopt},
    {"Ascii",                       U"plain/ascii.txt",             std::nullopt},
    {"OnlySlashes",                 U"///",                         std::nullopt},
    {"AcuteComposes",               U"e\u0301",                     U"\u00E9"},
    {"ComposedStays",               U"\u00E9",                      std::nullopt},
    {"ComposedInWord",              U"caf\u00E9",                   std::nullopt},
    {"DecomposedInWord",            U"cafe\u0301s",                 U"caf\u00E9s"},
    {"RingAbove",                   U"A\u030A",                     U"\u00C5"},
    {"SingletonAngstrom",           U"\u212B",                      U"\u00C5"},
    {"SingletonOhm",                U"\u2126",                      U"\u03A9"},
    {"CompatibilityIdeograph",      U"\uF900",                      U"\u8C48"},
    {"SingletonMark",               U"a\u0340",                     U"\u00E0"},
    {"TwoLevels",                   U"U\u0308\u0304",               U"\u01D5"},
    {"TwoMarksInOrder",             U"s\u0323\u0307",               U"\u1E69"},
    {"TwoMarksOutOfOrder",          U"s\u0307\u0323",               U"\u1E61\u0323"},
    {"NoReordering",                U"a\u0301\u0323",               U"\u00E1\u0323"},
    {"CircumflexAndAcute",          U"e\u0302\u0301",               U"\u1EBF"},
    {"GreekThreeMarks",             U"\u03B9\u0308\u0301",          U"\u0390"},
    {"SameClassMarkBlocks",         U"a\u0310\u0301",               std::nullopt},
    {"LowerClassMarkLetsHigherThrough", U"a\u0316\u0301",           U"\u00E1\u0316"},
    {"BelowThenAbove",              U"a\u0323\u0301",               U"\u1EA1\u0301"},
    {"SecondSameClassMarkBlocked",  U"e\u0301\u0301",               U"\u00E9\u0301"},
    {"ComposedThenMarkStays",       U"\u00E9\u0301",                std::nullopt},
    {"HigherClassAfterMarkComposes", U"\u03B1\u0301\u0345",         U"\u1FB4"},
    {"Unicode16MarkLetsYpogegrammeniThrough", U"\u03B1\u0897\u0345", U"\u1FB3\u0897"},
    {"LeadingMark",                 U"\u0301abc",                   std::nullopt},
    {"LeadingMarksThenLetter",      U"\u0301\u0301e\u0301",         U"\u0301\u0301\u00E9"},
    {"ExclusionDecomposes",         U"\u0958",                      U"\u0915\u093C"},
    {"ExcludedPairStays",           U"\u0915\u093C",                std::nullopt},
    {"NonStarterDecomposition",     U"\u0344",                      U"\u0308\u0301"},
    {"TibetanNonStarter",           U"\u0F73",                      U"\u0F71\u0F72"},
    {"HangulLvt",                   U"\u1100\u1161\u11A8",          U"\uAC01"},
    {"HangulLv",                    U"\u1100\u1161",                U"\uAC00"},
    {"HangulSyllableStays",         U"\uAC01",                      std::nullopt},
    {"HangulLastSyllableStays",     U"\uD7A3",                      std::nullopt},
    {"HangulLvPlusTrailing",        U"\uAC00\u11A8",                U"\uAC01"},
    {"HangulLvtPlusTrailingStays",  U"\uAC01\u11A8",                std::nullopt},
    {"HangulLeadingAlone",          U"\u1100",                      std::nullopt},
    {"HangulTrailingWithoutSyllable", U"a\u11A8",                   std::nullopt},
    {"MarksAcrossSlash",            U"e/\u0301",                    std::nullopt},
    {"EveryComponent",              U"\u00E9/e\u0301/o\u0308",      U"\u00E9/\u00E9/\u00F6"},
    {"BeyondBmpAlone",              U"\U0001F600",                  std::nullopt},
    {"BeyondBmpInSameComponent",    U"e\u0301\U0001F600",           std::nullopt},
    {"BeyondBmpComposites",         U"\U00011099\U000110BA",        std::nullopt},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Inputs, ComposeTable, testing::ValuesIn(cases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(ComposeBytes, ComposesOnlyComponentsWithinTheBmp) {
    std::string path = utf8(U"e\u0301/x\U0001F600");
    // The slash separates the work: the first component composes, and the second is copied because
    // of U+1F600.
    EXPECT_EQ(compose_bytes_to_nfc(path), utf8(U"\u00E9/x\U0001F600"));
    EXPECT_EQ(compose_to_nfc(path), std::nullopt);
}

TEST(ComposeBytes, CopiesTheUnchangedPrefix) {
    // The first change comes in the third component, so the two before it must reach the output
    // unaltered. The fourth keeps its decomposed "e" since it also holds U+1F600, and the fifth
    // composes again.
    std::string path = utf8(U"a\U0001F600/b/e\u0301/c\U0001F600e\u0301/o\u0308");
    EXPECT_EQ(compose_bytes_to_nfc(path), utf8(U"a\U0001F600/b/\u00E9/c\U0001F600e\u0301/\u00F6"));
    EXPECT_EQ(compose_to_nfc(path), std::nullopt);
}

TEST(ComposeBytes, NothingToDoBesideBeyondBmp) {
    // The trailing slash leaves an empty last component, which must not count as a change.
    EXPECT_EQ(compose_bytes_to_nfc(utf8(U"\u00E9/\U0001F600/")), std::nullopt);
    EXPECT_EQ(compose_bytes_to_nfc(utf8(U"\U0001F600/a\u0301")), utf8(U"\U0001F600/\u00E1"));
}

TEST(ComposeBytes, InvalidUtf8StaysAsItIs) {
    const std::string decomposed = utf8(U"e\u0301/");
    // In turn: a byte that never occurs in UTF-8, a lead byte without its continuation, an
    // overlong form, the surrogate U+D800, and U+110000, just above the last code point.
    for (std::string invalid :
         {"\xff", "\xc3", "\xe0\x80\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80"}) {
        // Unlike a code point beyond the BMP, a bad sequence keeps the whole input as it is, even
        // a valid component on the other side of a slash, whichever of the two comes first.
        EXPECT_EQ(compose_bytes_to_nfc(decomposed + invalid), std::nullopt);
        EXPECT_EQ(compose_bytes_to_nfc(invalid + decomposed), std::nullopt);
        EXPECT_EQ(compose_bytes_to_nfc(utf8(U"\U0001F600/") + decomposed + invalid), std::nullopt);
    }
}

TEST(ComposeText, InvalidUtf8StaysAsItIs) {
    EXPECT_EQ(compose_to_nfc(utf8(U"e\u0301") + "\xff"), std::nullopt);
    EXPECT_EQ(compose_to_nfc("\xff" + utf8(U"e\u0301")), std::nullopt);
}

TEST(ComposeText, NulBytesAreOrdinary) {
    // The explicit length is needed: built from the literal alone, the string would end at the
    // leading NUL and be empty.
    const std::string tail("\0x", 2);
    EXPECT_EQ(compose_to_nfc(utf8(U"e\u0301") + tail), utf8(U"\u00E9") + tail);
}

// Every primary composite of the Basic Multilingual Plane comes back from its
// full decomposition, and stays as it is on its own.
TEST(ComposeText, EveryPrimaryCompositeRoundTrips) {
    for (const auto& entry : tables::compositions()) {
        // compose_to_nfc leaves such text alone, so these composites would not come back from
        // their parts.
        if (entry.composite >= 0x10000) {
            continue;
        }
        // The full decomposition, not one step: U+01D5 gives U, U+0308, U+0304 and has to come
        // back through U+00DC.
        auto parts = canonical_decomposition(entry.composite);
        std::string decomposed = utf8(std::u32string(parts.begin(), parts.end()));
        std::string composed = utf8(std::u32string(1, entry.composite));
        EXPECT_EQ(compose_to_nfc(decomposed), composed) << code_point_name(entry.composite);
        EXPECT_EQ(compose_to_nfc(composed), std::nullopt) << code_point_name(entry.composite);
    }
}

TEST(ComposeText, EveryHangulSyllableRoundTrips) {
    for (char32_t syllable = 0xAC00; syllable <= 0xD7A3; ++syllable) {
        char32_t s = syllable - 0xAC00;
        // Each leading consonant covers 588 = 21 * 28 syllables, each vowel 28. For U+D7A3, s is
        // 11171: 11171 / 588 = 18 gives U+1112, and the rest 587 / 28 = 20 gives U+1175.
        std::u32string jamo{0x1100 + s / 588, 0x1161 + (s % 588) / 28};
        // Remainder 0 means no trailing consonant. The base 0x11A7 lies one below the first of
        // them, so remainder 1 gives U+11A8 and 27, the largest, gives U+11C2.
        if (s % 28 != 0) {
            jamo.push_back(0x11A7 + s % 28);
        }
        // ASSERT ends the test at the first bad syllable; a broken formula would otherwise print
        // thousands of failures.
        ASSERT_EQ(compose_to_nfc(utf8(jamo)), utf8(std::u32string(1, syllable)));
        ASSERT_EQ(compose_to_nfc(utf8(std::u32string(1, syllable))), std::nullopt);
    }
}

} // namespace
} // namespace zev::unicode
