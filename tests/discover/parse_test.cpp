/*
 * Checks how the content of a ".git" file becomes a path: trim_end_whitespace removes white space
 * from the end, and parse_dot_git_file requires the "gitdir: " prefix and returns the rest,
 * trimmed. Both work on strings in memory, so no file is made.
 */
#include "discover/parse.hpp"

#include <gtest/gtest.h>

#include "error/chain.hpp"
#include "error/message.hpp"

namespace zev::discover {
namespace {

struct TrimCase {
    std::string input;
    std::string expected;
};

// PrintToString escapes control characters, which would be invisible in the output of a failing
// case.
void PrintTo(const TrimCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.input);
}

class TrimEndWhitespace : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimEndWhitespace, RemovesOnlyTrailingUnicodeSpace) {
    EXPECT_EQ(trim_end_whitespace(GetParam().input), GetParam().expected);
}

// Trimming goes by whole UTF-8 characters: the third case loses three of them, eight bytes in all.
// In the invalid-byte case the final space goes and the byte before it stays.
INSTANTIATE_TEST_SUITE_P(Cases, TrimEndWhitespace,
                         ::testing::Values(TrimCase{"a/b\r\n", "a/b"},
                                           TrimCase{"  a \t\v\f", "  a"},
                                           // no-break space, ideographic space, line separator
                                           TrimCase{"a\xC2\xA0\xE3\x80\x80\xE2\x80\xA8", "a"},
                                           // an invalid byte stops the trimming
                                           TrimCase{"a\xA0 ", "a\xA0"}, TrimCase{" \n", ""},
                                           TrimCase{"", ""},
                                           // a zero-width space is not white space
                                           TrimCase{"a\xE2\x80\x8B", "a\xE2\x80\x8B"}));

TEST(ParseDotGitFile, KeepsLeadingSpaceAndRelativePaths) {
    auto parsed = parse_dot_git_file("gitdir: ../real/.git\r\n");
    ASSERT_TRUE(parsed) << parsed.error().report();
    EXPECT_EQ(*parsed, "../real/.git");

    // One space belongs to the prefix; the second is kept as part of the path.
    auto spaced = parse_dot_git_file("gitdir:  /x y\n");
    ASSERT_TRUE(spaced);
    EXPECT_EQ(*spaced, " /x y");
}

class BadDotGitFile : public ::testing::TestWithParam<std::string> {};

TEST_P(BadDotGitFile, FailsWithTheWholeContentAsInput) {
    auto parsed = parse_dot_git_file(GetParam());
    ASSERT_FALSE(parsed);
    const error::Error& err = parsed.error();
    EXPECT_TRUE(err.has_class(error::ErrorClass::validation()));
    const auto* message = dynamic_cast<const error::Message*>(&err.first().resolve());
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "Format should be 'gitdir: <path>', but got");
    const error::Value* input = message->attribute("input");
    ASSERT_NE(input, nullptr);
    // The attribute holds the content before trimming, line ending included.
    EXPECT_EQ(*input, error::bytes_value(GetParam()));
}

// The cases lack the space, differ in letter case, name a path that is empty once trimmed, or have
// no prefix.
INSTANTIATE_TEST_SUITE_P(Cases, BadDotGitFile,
                         ::testing::Values("gitdir:/x", "GITDIR: /x", "gitdir: ", "gitdir: \r\n ",
                                           "", "gitdir", "garbage\n"));

} // namespace
} // namespace zev::discover
