/*
 * Pins the behaviour of wildmatch on literal patterns and texts. The large table gives a match or
 * no match for each of the four modes, the exact table adds which kind of failure comes back, and
 * the remaining tests cover the nesting limit and NUL bytes. Googletest prints failing results
 * through PrintTo and failing table rows through the two stream operators, which share one quoting
 * helper.
 */
#include "glob/wildmatch.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace zev::glob {

// Googletest finds this by argument-dependent lookup, so it has to live in the namespace of
// WildmatchResult and not in the unnamed one below. The switch has no default, which lets a
// compiler warn when a new enumerator isn't handled; a value outside the list reaches the last
// line and prints as a number.
void PrintTo(WildmatchResult result, std::ostream* os) {
    switch (result) {
    case WildmatchResult::Match:
        *os << "Match";
        return;
    case WildmatchResult::NoMatch:
        *os << "NoMatch";
        return;
    case WildmatchResult::Abort:
        *os << "Abort";
        return;
    case WildmatchResult::AbortToDoubleStar:
        *os << "AbortToDoubleStar";
        return;
    case WildmatchResult::DepthLimit:
        *os << "DepthLimit";
        return;
    }
    *os << "WildmatchResult(" << static_cast<int>(result) << ")";
}

namespace {

constexpr auto plain = WildmatchMode::None;
constexpr auto slash = WildmatchMode::SlashSensitive;
constexpr auto fold = WildmatchMode::CaseFold;
constexpr auto slash_fold = WildmatchMode::SlashSensitive | WildmatchMode::CaseFold;

// One pattern and text with the expected match in each of the four modes.
struct Case {
    // Views of string literals, which live for the whole program. A view made from a plain literal
    // ends at its first NUL, so texts with a NUL have a test of their own.
    std::string_view pattern;
    std::string_view text;
    // The order must follow the columns of the table, because the rows are filled by position. All
    // four are bool, so a swap compiles without complaint.
    bool plain;
    bool slash;
    bool fold;
    bool slash_fold;
};

// Test names stay on one line: bytes other than printable ASCII are escaped.
std::string quoted(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "\"";
    for (char byte : bytes) {
        // char may be signed, and then 0xC3 would be negative and the shift below would give an
        // index outside digits.
        auto c = static_cast<unsigned char>(byte);
        if (c < 0x20 || c >= 0x7F) {
            out += "\\x";
            // High half first: 0xA9 gives digits[10] and digits[9], written as \xa9.
            out += digits[c >> 4U];
            out += digits[c & 0xFU];
        } else {
            out += byte;
        }
    }
    return out + "\"";
}

std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << "pattern " << quoted(c.pattern) << " text " << quoted(c.text);
}

// Sets hold the least obvious rows. A range runs by byte value, so [\\-a] covers 0x5C to 0x61 and
// takes in ] at 0x5D, while in [a-\]] the backslash escapes the end of the range and is no member.
// A ] right after the opening, or after the !, is a member. In [[:a] nothing closes the class, so
// [ and : are plain members. A set can't match a slash in the slash-sensitive modes, even when it
// names one, and [[:space:]] leaves out the vertical tab, unlike isspace.
class WildmatchTable : public testing::TestWithParam<Case> {};

TEST_P(WildmatchTable, MatchesInEveryMode) {
    const Case& c = GetParam();
    auto matches = [&](WildmatchMode mode) {
        // The kinds of failure collapse to false here; the exact table tells them apart.
        return wildmatch(c.pattern, c.text, mode) == WildmatchResult::Match;
    };
    EXPECT_EQ(matches(plain), c.plain) << "without flags";
    EXPECT_EQ(matches(slash), c.slash) << "slash-sensitive";
    // Folding reaches ranges and classes, so [[:upper:]] matches q, but bytes beyond ASCII keep
    // their value: 0xC3 0x89 and 0xC3 0xA9 stay different.
    EXPECT_EQ(matches(fold), c.fold) << "case-folding";
    EXPECT_EQ(matches(slash_fold), c.slash_fold) << "slash-sensitive and case-folding";
}

// clang-format off
const Case cases[] = {
    // pattern              text                plain  slash  fold   slash+fold
    {"",                    "",                 true,  true,  true,  true},
    {"",                    "a",                false, false, false, false},
    {"abc",                 "abc",              true,  true,  true,  true},
    {"abc",                 "ABC",              false, false, true,  true},
    {"ABC",                 "abc",              false, false, true,  true},
    {"abc",                 "abcd",             false, false, false, false},
    {"abcd",                "abc",              false, false, false, false},
    // single star
    {"*",                   "",                 true,  true,  true,  true},
    {"*",                   "a/b",              true,  false, true,  false},
    {"*.txt",               "b.txt",            true,  true,  true,  true},
    {"*.txt",               "a/b.txt",          true,  false, true,  false},
    {"*.TXT",               "a.txt",            false, false, true,  true},
    {"a*",                  "a",                true,  true,  true,  true},
    {"a*",                  "",                 false, false, false, false},
    {"a*b",                 "ab",               true,  true,  true,  true},
    {"a*b",                 "a/b",              true,  false, true,  false},
    {"a*b",                 "axxb",             true,  true,  true,  true},
    {"*b*",                 "abc",              true,  true,  true,  true},
    {"*/b.txt",             "a/b.txt",          true,  true,  true,  true},
    {"*/b.txt",             "a/x/b.txt",        true,  false, true,  false},
    {"*/*",                 "a/b/c",            true,  false, true,  false},
    {"a/*",                 "a/x/y",            true,  false, true,  false},
    {"*a*b*c*",             "xaybzc",           true,  true,  true,  true},
    {"*a*b*c*",             "xaybz",            false, false, false, false},
    {"*ab",                 "aab",              true,  true,  true,  true},
    {"*ab",                 "abab/ab",          true,  false, true,  false},
    {"*X",                  "ax",               false, false, true,  true},
    // double star
    {"**",                  "a/b/c",            true,  true,  true,  true},
    {"**/b.txt",            "b.txt",            false, true,  false, true},
    {"**/b.txt",            "a/x/b.txt",        true,  true,  true,  true},
    {"**/b.txt",            "ab.txt",           false, false, false, false},
    {"a/**/b",              "a/b",              false, true,  false, true},
    {"a/**/b",              "a/x/y/b",          true,  true,  true,  true},
    {"a/**/b",              "a/xb",             false, false, false, false},
    {"a/**",                "a/x/y",            true,  true,  true,  true},
    {"a/**",                "a/",               true,  true,  true,  true},
    {"a/**",                "a",                false, false, false, false},
    {"a**b",                "axb",              true,  true,  true,  true},
    {"a**b",                "a/b",              true,  false, true,  false},
    {"a/**b",               "a/x/b",            true,  false, true,  false},
    {"a/**b",               "a/xb",             true,  true,  true,  true},
    {"**b",                 "a/b",              true,  false, true,  false},
    {"**/",                 "a/",               true,  true,  true,  true},
    {"**/**/c",             "a/b/c",            true,  true,  true,  true},
    {"**/**/c",             "c",                false, true,  false, true},
    {"a/**\\/b",            "a/x/b",            true,  true,  true,  true},
    {"foo/**/bar/**/baz",   "foo/bar/baz",      false, true,  false, true},
    {"foo/**/bar/**/baz",   "foo/x/bar/y/z/baz", true, true,  true,  true},
    {"**/x/**",             "a/x/b",            true,  true,  true,  true},
    {"**/x/**",             "ax/b",             false, false, false, false},
    // question mark
    {"?",                   "a",                true,  true,  true,  true},
    {"?",                   "/",                true,  false, true,  false},
    {"?",                   "",                 false, false, false, false},
    {"??",                  "a",                false, false, false, false},
    {"a?c",                 "a/c",              true,  false, true,  false},
    // escapes
    {"\\*",                 "*",                true,  true,  true,  true},
    {"\\*",                 "a",                false, false, false, false},
    {"a\\bc",               "abc",              true,  true,  true,  true},
    {"a\\Bc",               "abc",              false, false, true,  true},
    {"abc\\",               "abc",              false, false, false, false},
    {"abc\\",               "abc\\",            false, false, false, false},
    {"\\[ab]",              "[ab]",             true,  true,  true,  true},
    // sets
    {"[abc]",               "b",                true,  true,  true,  true},
    {"[abc]",               "d",                false, false, false, false},
    {"[!a]",                "a",                false, false, false, false},
    {"[!a]",                "b",                true,  true,  true,  true},
    {"[^a]",                "b",                true,  true,  true,  true},
    {"[a-c]",               "b",                true,  true,  true,  true},
    {"[a-c]",               "d",                false, false, false, false},
    {"[a-c]",               "B",                false, false, true,  true},
    {"[A-F]",               "b",                false, false, true,  true},
    {"[A-F]",               "g",                false, false, false, false},
    {"[A]",                 "a",                false, false, true,  true},
    {"[a]",                 "A",                false, false, true,  true},
    {"[]a]",                "]",                true,  true,  true,  true},
    {"[]a]",                "a",                true,  true,  true,  true},
    {"[!]a]",               "]",                false, false, false, false},
    {"[!]a]",               "b",                true,  true,  true,  true},
    {"[a-]",                "-",                true,  true,  true,  true},
    {"[-a]",                "-",                true,  true,  true,  true},
    {"[a-c-e]",             "-",                true,  true,  true,  true},
    {"[a-c-e]",             "d",                false, false, false, false},
    {"[\\]]",               "]",                true,  true,  true,  true},
    {"[a-\\]]",             "\\",               false, false, false, false},
    {"[\\\\-a]",            "]",                true,  true,  true,  true},
    {"[!a]",                "/",                true,  false, true,  false},
    {"[/]",                 "/",                true,  false, true,  false},
    {"[[:digit:]x]",        "7",                true,  true,  true,  true},
    {"[[:digit:]x]",        "x",                true,  true,  true,  true},
    {"[[:digit:]x]",        "y",                false, false, false, false},
    {"[[:upper:]]",         "Q",                true,  true,  true,  true},
    {"[[:upper:]]",         "q",                false, false, true,  true},
    {"[[:lower:]]",         "Q",                false, false, true,  true},
    {"[[:alpha:]]",         "_",                false, false, false, false},
    {"[[:alnum:]]",         "5",                true,  true,  true,  true},
    {"[[:blank:]]",         "\t",               true,  true,  true,  true},
    {"[[:cntrl:]]",         "\x7f",             true,  true,  true,  true},
    {"[[:graph:]]",         " ",                false, false, false, false},
    {"[[:print:]]",         " ",                true,  true,  true,  true},
    {"[[:punct:]]",         "!",                true,  true,  true,  true},
    {"[[:punct:]]",         "a",                false, false, false, false},
    {"[[:space:]]",         "\n",               true,  true,  true,  true},
    {"[[:space:]]",         "\v",               false, false, false, false},
    {"[[:xdigit:]]",        "F",                true,  true,  true,  true},
    {"[[:xdigit:]]",        "g",                false, false, false, false},
    {"[![:digit:]]",        "a",                true,  true,  true,  true},
    {"[[:digit:][:upper:]]", "Z",               true,  true,  true,  true},
    {"[[:digit:]-z]",       "-",                true,  true,  true,  true},
    {"[[:a]",               "[",                true,  true,  true,  true},
    {"[[:a]",               ":",                true,  true,  true,  true},
    {"[[:]",                "[",                true,  true,  true,  true},
    {"[[:digit:]]*.txt",    "7x.txt",           true,  true,  true,  true},
    // bytes beyond ASCII compare as they are
    {"caf\xc3\xa9",         "caf\xc3\xa9",      true,  true,  true,  true},
    {"caf?",                "caf\xc3\xa9",      false, false, false, false},
    {"caf??",               "caf\xc3\xa9",      true,  true,  true,  true},
    {"caf\xc3\x89",         "caf\xc3\xa9",      false, false, false, false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Patterns, WildmatchTable, testing::ValuesIn(cases));

// The results that the edge cases pin down exactly, beyond match or not.
struct ExactCase {
    std::string_view pattern;
    std::string_view text;
    WildmatchMode mode;
    WildmatchResult expected;
};

// The mode is shown as its number. The two [[:bogus:]] rows differ in nothing else, so without it
// their output couldn't be told apart.
std::ostream& operator<<(std::ostream& os, const ExactCase& c) {
    return os << "pattern " << quoted(c.pattern) << " text " << quoted(c.text) << " mode "
              << static_cast<int>(c.mode);
}

// NoMatch means that a byte differed, as with abc against abd. Abort comes back when the text runs
// out, as with abc against ab, or when the pattern is malformed, as with [abc. AbortToDoubleStar
// appears when a star meets a slash it may not cross, as with * against a/b in slash mode, whereas
// a ? at a slash gives a plain NoMatch. A trailing backslash gives Abort at the end of abc, but
// NoMatch against abcd, where a byte is left to compare.
class WildmatchExact : public testing::TestWithParam<ExactCase> {};

TEST_P(WildmatchExact, GivesTheResult) {
    const ExactCase& c = GetParam();
    EXPECT_EQ(wildmatch(c.pattern, c.text, c.mode), c.expected);
}

// clang-format off
const ExactCase exact_cases[] = {
    {"a",             "",       slash, WildmatchResult::Abort},
    {"abc",           "ab",     plain, WildmatchResult::Abort},
    {"abc",           "abd",    plain, WildmatchResult::NoMatch},
    {"[[:bogus:]]",   "a",      slash, WildmatchResult::Abort},
    {"[[:bogus:]]",   "a",      plain, WildmatchResult::Abort},
    {"[[::]]",        "a",      plain, WildmatchResult::Abort},
    {"[",             "[",      plain, WildmatchResult::Abort},
    {"[abc",          "a",      plain, WildmatchResult::Abort},
    {"[!",            "a",      plain, WildmatchResult::Abort},
    {"[a-\\",         "a",      plain, WildmatchResult::Abort},
    {"abc\\",         "abc",    plain, WildmatchResult::Abort},
    {"abc\\",         "abcd",   plain, WildmatchResult::NoMatch},
    {"*",             "a/b",    slash, WildmatchResult::AbortToDoubleStar},
    {"*/b",           "a",      slash, WildmatchResult::Abort},
    {"*x",            "ab",     plain, WildmatchResult::Abort},
    {"*x",            "a/x",    slash, WildmatchResult::AbortToDoubleStar},
    {"a?",            "a/",     slash, WildmatchResult::NoMatch},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(EdgeCases, WildmatchExact, testing::ValuesIn(exact_cases));

// Seventy stars, each followed by a literal: every star nests one level.
std::string deep_pattern() {
    // The text used with this pattern has no b, so the closing b can't match and the stars would
    // go on trying other splits if no limit stopped them. Seventy levels must be enough to reach
    // wildmatch_depth_limit, so raising the limit may call for a longer pattern.
    std::string pattern;
    for (int i = 0; i < 70; ++i) {
        pattern += "*a";
    }
    return pattern + "b";
}

TEST(WildmatchDepth, DeepStarNestingStopsAtTheLimit) {
    // Long enough that the text isn't used up first: seventy literals take at least 70 of the 200
    // bytes.
    std::string text(200, 'a');
    for (auto mode : {plain, slash, fold, slash_fold}) {
        // DepthLimit has to come out of the nested levels unchanged and not as an ordinary
        // failure, which would send the outer stars on to the next position.
        EXPECT_EQ(wildmatch(deep_pattern(), text, mode), WildmatchResult::DepthLimit);
    }
}

TEST(WildmatchDepth, ACallAtTheLimitStopsAtOnce) {
    // The fourth argument is the depth at which the call starts. At the limit even a literal that
    // would match isn't compared.
    EXPECT_EQ(wildmatch("a", "a", plain, wildmatch_depth_limit), WildmatchResult::DepthLimit);
    // One below is the last depth that works, and a pattern without a star needs no further level,
    // so the pair fixes the bound exactly.
    EXPECT_EQ(wildmatch("a", "a", plain, wildmatch_depth_limit - 1), WildmatchResult::Match);
}

TEST(WildmatchDepth, ShallowNestingStillMatches) {
    std::string pattern;
    for (int i = 0; i < 20; ++i) {
        pattern += "*a";
    }
    // Twenty literals need at least 20 bytes: 40 are plenty, and 19 leave the last one unmatched.
    // The kind of failure is left open.
    EXPECT_EQ(wildmatch(pattern, std::string(40, 'a'), slash), WildmatchResult::Match);
    EXPECT_NE(wildmatch(pattern, std::string(19, 'a'), slash), WildmatchResult::Match);
}

// The sv suffix takes the length from the literal; a view built from a char pointer would stop at
// the NUL.
TEST(WildmatchText, NulBytesAreOrdinaryBytes) {
    using namespace std::string_view_literals;
    EXPECT_EQ(wildmatch("a?b"sv, "a\0b"sv, slash), WildmatchResult::Match);
    // The star takes the NUL and then stops at the slash, which shows that the text goes on after
    // the NUL.
    EXPECT_EQ(wildmatch("a*"sv, "a\0/b"sv, slash), WildmatchResult::AbortToDoubleStar);
    EXPECT_EQ(wildmatch("a\0c"sv, "a\0c"sv, plain), WildmatchResult::Match);
}

} // namespace
} // namespace zev::glob
