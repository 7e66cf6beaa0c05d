/*
 * Pins the exact text that a Message and the quoting helpers produce. A message is built up by
 * chained with calls and then rendered as a plain sentence or as a structured debug form. The
 * quoting table runs one input through the string, bytes and path forms, which differ on bytes
 * that don't print.
 */
#include <gtest/gtest.h>

#include "error/message.hpp"
#include "error/value.hpp"
#include "support/print_fields.hpp"

namespace zev::error {
namespace {

TEST(Message, AttributesInKeyOrderAndReplaced) {
    Message m("Invalid configuration value");
    // key is added first but input prints first, since attributes are ordered by key and not by
    // insertion.
    m.with("key", string_value("core.abbrev")).with("input", bytes_value("x y"));
    EXPECT_EQ(display_string(m), R"(Invalid configuration value, input="x y", key="core.abbrev")");
    // A repeated key overwrites its value, so the count stays at two.
    m.with("input", bytes_value("z"));
    EXPECT_EQ(m.attributes().size(), 2u);
    EXPECT_EQ(display_string(m), R"(Invalid configuration value, input="z", key="core.abbrev")");
}

TEST(Message, KeysAreQuotedUnlessPlain) {
    Message m("m");
    m.with("a b", true).with("", std::uint64_t{3}).with("ok-key.1_x", std::int64_t{-4});
    EXPECT_EQ(display_string(m), R"(m, ""=3, "a b"=true, ok-key.1_x=-4)");
}

TEST(Message, DebugForms) {
    Message m("text \"q\"");
    m.with_class(ErrorClass::validation()).with("path", path_value("/a"));
    EXPECT_EQ(
        debug_string(m),
        R"(Message { message: "text \"q\"", class: Validation, values: {path: Path("/a")} })");
    EXPECT_EQ(debug_string(m, true), "Message {\n    message: \"text \\\"q\\\"\",\n"
                                     "    class: Validation,\n    values: {\n"
                                     "        path: Path(\"/a\"),\n    },\n}");
    // Parts that were never set, here class and values, are left out.
    EXPECT_EQ(debug_string(Message("plain")), R"(Message { message: "plain" })");
}

struct QuoteCase {
    std::string input;
    std::string as_string;
    std::string as_bytes;
    std::string as_path;
};

void PrintTo(const QuoteCase& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.input, c.as_string, c.as_bytes, c.as_path);
}

class Quoting : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(Quoting, ThreeForms) {
    const QuoteCase& c = GetParam();
    EXPECT_EQ(quoted_string(c.input), c.as_string);
    EXPECT_EQ(quoted_bytes(c.input), c.as_bytes);
    EXPECT_EQ(quoted_path(c.input), c.as_path);
}

// The eight-byte case passes its length because a plain literal would end at the NUL. The invalid
// bytes 0xff 0xfe become two replacement characters as a string, lower-case hex as bytes and
// upper-case hex as a path.
INSTANTIATE_TEST_SUITE_P(
    Values, Quoting,
    ::testing::Values(
        QuoteCase{"plain", "\"plain\"", "\"plain\"", "\"plain\""},
        QuoteCase{"a\"b\\c", R"("a\"b\\c")", R"("a\"b\\c")", R"("a\"b\\c")"},
        QuoteCase{"it's", R"("it's")", R"("it\'s")", R"("it's")"},
        QuoteCase{std::string("t\tr\rn\n0\0", 8), R"("t\tr\rn\n0\0")", R"("t\tr\rn\n0\0")",
                  R"("t\tr\rn\n0\0")"},
        QuoteCase{"\x01\x7f", R"("\u{1}\u{7f}")", R"("\x01\x7f")", R"("\u{1}\u{7f}")"},
        QuoteCase{"caf\xc3\xa9", "\"caf\xc3\xa9\"", "\"caf\xc3\xa9\"", "\"caf\xc3\xa9\""},
        QuoteCase{"bad\xff\xfe", "\"bad\xEF\xBF\xBD\xEF\xBF\xBD\"", R"("bad\xff\xfe")",
                  R"("bad\xFF\xFE")"}));

} // namespace
} // namespace zev::error
