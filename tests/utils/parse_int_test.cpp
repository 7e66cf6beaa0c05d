/*
 * Checks integer parsing at the limits of its target types, then the kinds and texts of its
 * errors. Accepted inputs are compared directly with the parsed value, while refused ones run
 * through a table whose rows choose the sign and radix of an 8-bit target. The last test covers
 * parse_decimal_u64, which shares the error kinds with parse_integer but words the empty and
 * invalid-digit errors differently.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/print_fields.hpp"
#include "utils/parse_int.hpp"

namespace zev::utils {
namespace {

TEST(ParseInteger, Accepts) {
    EXPECT_EQ(parse_integer<std::uint8_t>("255"), 255);
    EXPECT_EQ(parse_integer<std::uint8_t>("+7"), 7);
    EXPECT_EQ(parse_integer<std::int8_t>("-128"), -128);
    EXPECT_EQ(parse_integer<std::int8_t>("127"), 127);
    // Octal 777 is 7 * 64 + 7 * 8 + 7 = 511, the same value as the literal 0777U.
    EXPECT_EQ(parse_integer<std::uint32_t>("777", 8), 0777U);
    EXPECT_EQ(parse_integer<std::uint64_t>("ffFF", 16), 0xFFFFU);
    EXPECT_EQ(parse_integer<std::uint64_t>("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(parse_integer<std::int64_t>("-9223372036854775808"), INT64_MIN);
}

struct Rejected {
    std::string_view input;
    // Selects std::int8_t when true and std::uint8_t when false, which decides whether a leading
    // minus can be part of a number.
    bool is_signed;
    unsigned radix;
    IntErrorKind kind;
};

void PrintTo(const Rejected& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.input, c.is_signed, c.radix);
}

class ParseIntegerRejects : public ::testing::TestWithParam<Rejected> {};

// Reduces the result to its error kind, so that both target types give the same return type and
// can meet in one conditional expression. An accepted input becomes nullopt.
template <class T> std::optional<IntErrorKind> error_kind(std::string_view input, unsigned radix) {
    auto result = parse_integer<T>(input, radix);
    if (result) {
        return std::nullopt;
    }
    return result.error().kind();
}

TEST_P(ParseIntegerRejects, WithKind) {
    const Rejected& c = GetParam();
    auto kind = c.is_signed ? error_kind<std::int8_t>(c.input, c.radix)
                            : error_kind<std::uint8_t>(c.input, c.radix);
    // An empty optional is unequal to any kind, so an input that was wrongly accepted fails here
    // too.
    EXPECT_EQ(kind, c.kind) << c.input;
}

// Empty is kept for input with no bytes at all; a lone sign is InvalidDigit. "-1" for the unsigned
// target is InvalidDigit as well, not Underflow, because the minus itself is refused. The range
// cases sit next to the limits: 256 is one above 255, 128 one above 127, and -129 one below -128.
// Octal 400 is 4 * 64 = 256, so it overflows although decimal 400 is not what is being read.
INSTANTIATE_TEST_SUITE_P(Cases, ParseIntegerRejects,
                         testing::Values(Rejected{"", false, 10, IntErrorKind::Empty},
                                         Rejected{"", true, 10, IntErrorKind::Empty},
                                         Rejected{"+", false, 10, IntErrorKind::InvalidDigit},
                                         Rejected{"-", true, 10, IntErrorKind::InvalidDigit},
                                         Rejected{"-1", false, 10, IntErrorKind::InvalidDigit},
                                         Rejected{"12a", false, 10, IntErrorKind::InvalidDigit},
                                         Rejected{" 1", false, 10, IntErrorKind::InvalidDigit},
                                         Rejected{"1 ", false, 10, IntErrorKind::InvalidDigit},
                                         Rejected{"8", false, 8, IntErrorKind::InvalidDigit},
                                         Rejected{"256", false, 10, IntErrorKind::Overflow},
                                         Rejected{"99999", false, 10, IntErrorKind::Overflow},
                                         Rejected{"128", true, 10, IntErrorKind::Overflow},
                                         Rejected{"-129", true, 10, IntErrorKind::Underflow},
                                         Rejected{"400", false, 8, IntErrorKind::Overflow}));

TEST(ParseIntegerError, Texts) {
    EXPECT_EQ(error::display_string(ParseIntegerError(IntErrorKind::Empty)),
              "cannot parse integer without digits");
    EXPECT_EQ(error::display_string(ParseIntegerError(IntErrorKind::InvalidDigit)),
              "invalid digit found in slice");
    EXPECT_EQ(error::display_string(ParseIntegerError(IntErrorKind::Overflow)),
              "number too large to fit in target type");
    EXPECT_EQ(error::display_string(ParseIntegerError(IntErrorKind::Underflow)),
              "number too small to fit in target type");
    EXPECT_EQ(error::debug_string(ParseIntegerError(IntErrorKind::Overflow)),
              "ParseIntegerError { kind: Overflow }");
    // The second argument selects the multi-line debug form, with the field indented and followed
    // by a comma.
    EXPECT_EQ(error::debug_string(ParseIntegerError(IntErrorKind::InvalidDigit), true),
              "ParseIntegerError {\n    kind: InvalidDigit,\n}");
    EXPECT_EQ(error::display_string(ParseIntegerError(IntErrorKind::Empty)),
              ParseIntegerError(IntErrorKind::Empty).description());
    EXPECT_EQ(ParseIntegerError(IntErrorKind::Empty).source(), nullptr);
}

TEST(ParseDecimalU64, WholeValueWithValueTexts) {
    EXPECT_EQ(parse_decimal_u64("+18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(parse_decimal_u64("0"), 0U);
    // Turns both outcomes into a string, so that an input accepted by mistake shows up as a text
    // mismatch and error() is not read from a successful result.
    auto text_of = [](std::string_view input) {
        auto parsed = parse_decimal_u64(input);
        return parsed ? std::string("accepted") : error::display_string(parsed.error());
    };
    EXPECT_EQ(text_of(""), "cannot parse integer from empty string");
    EXPECT_EQ(text_of("-1"), "invalid digit found in string");
    EXPECT_EQ(text_of("1f"), "invalid digit found in string");
    // One above UINT64_MAX, which the first check of this test accepts with a leading plus.
    EXPECT_EQ(text_of("18446744073709551616"), "number too large to fit in target type");
    EXPECT_EQ(parse_decimal_u64("x").error().kind(), IntErrorKind::InvalidDigit);
}

} // namespace
} // namespace zev::utils
