/*
 * Checks how raw value text is decoded, through a table of raw and decoded pairs, and whether the
 * result still points into its input, by comparing data pointers.
 */
#include <gtest/gtest.h>

#include "config/parse/normalize.hpp"
#include "support/print_fields.hpp"

namespace zev::config::parse {
namespace {

struct Case {
    std::string_view raw;
    std::string_view decoded;
};

void PrintTo(const Case& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.raw, c.decoded);
}

class Normalize : public ::testing::TestWithParam<Case> {};

TEST_P(Normalize, Decodes) {
    EXPECT_EQ(normalize(GetParam().raw).bytes(), GetParam().decoded);
}

// Trimming looks at what has been written so far: in `"" a` the space after the empty quotes goes
// because nothing precedes it, while in `a "" ` the space before the quotes stays and the last one
// goes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Normalize,
    ::testing::Values(Case{"\"  a\"", "  a"}, Case{"  \"a\" b", "a b"}, Case{"x\\", "x"},
                      Case{"plain", "plain"}, Case{"", ""}, Case{"\"\"", ""},
                      Case{"a\\tb\\nc\\bd", "a\tb\nc\bd"}, Case{"q\\\"q", "q\"q"},
                      Case{"b\\\\s", "b\\s"}, Case{"half\"quoted part\"", "halfquoted part"},
                      // White space outside quotes reads as git reads it: a space each,
                      // nothing at either end.
                      Case{"a\tb", "a b"}, Case{"a\rb", "a b"}, Case{"a  b", "a  b"},
                      Case{"a \t b", "a   b"}, Case{"a   ", "a"}, Case{"\"\" a", "a"},
                      Case{"a \"\" ", "a "}, Case{"\"a\" \"b\"", "a b"},
                      Case{"\"in\tquotes\"", "in\tquotes"}, Case{"\"x\"y\"z\"", "xyz"}));

TEST(NormalizeBorrowing, PlainValuesAndSimpleQuotesAreNotCopied) {
    std::string_view raw = "plain";
    Normalized plain = normalize(raw);
    EXPECT_TRUE(plain.is_borrowed());
    EXPECT_EQ(plain.bytes().data(), raw.data());
    std::string_view quoted = "\" spaced \"";
    Normalized inner = normalize(quoted);
    EXPECT_TRUE(inner.is_borrowed());
    // Simple quotes are stripped by starting one byte later in the same input. An escape changes
    // the bytes, so its result needs storage of its own.
    EXPECT_EQ(inner.bytes().data(), quoted.data() + 1);
    EXPECT_FALSE(normalize("a\\tb").is_borrowed());
}

} // namespace
} // namespace zev::config::parse
