/*
 * Checks integer parsing in two stages: splitting text into a number and an optional suffix, then
 * multiplying the two into a 64-bit value. Malformed text must give the syntax message and a
 * product out of range the overflow message, each with the original text attached. Conversion to a
 * machine size and replacement of an attached input are covered as well.
 */
#include <gtest/gtest.h>

#include <limits>

#include "config_value/integer.hpp"
#include "support/print_fields.hpp"
#include "value_errors.hpp"

namespace zev::config_value {
namespace {

using testing::root_input;
using testing::root_text;

constexpr const char* kSyntax =
    "Integers needs to be positive or negative numbers which may have a suffix like 1k, 42, or 50G";
constexpr const char* kOverflow = "integer suffix multiplication overflows `i64`";

// An expected parse result. The value is the number before scaling, so "50G" is expected as 50
// with Suffix::Gibi rather than as the multiplied amount.
struct Parsed {
    std::string_view text;
    std::int64_t value;
    std::optional<Suffix> suffix;
};

// GoogleTest finds this overload through the namespace of Parsed, so it has to stay beside the
// type. The suffix is not printed, but the text already shows it.
void PrintTo(const Parsed& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.text, c.value);
}

class IntegerAccepts : public ::testing::TestWithParam<Parsed> {};

TEST_P(IntegerAccepts, ValueAndSuffix) {
    auto parsed = Integer::try_from(GetParam().text);
    ASSERT_TRUE(parsed.has_value()) << GetParam().text;
    EXPECT_EQ(parsed->value, GetParam().value);
    EXPECT_EQ(parsed->suffix, GetParam().suffix);
}

// A leading zero selects octal, so "010" is 8, and a sign goes before the base prefix. The last
// two cases are the largest and smallest 64-bit values; the smallest has a magnitude one greater
// than the largest.
INSTANTIATE_TEST_SUITE_P(
    Forms, IntegerAccepts,
    ::testing::Values(
        Parsed{"42", 42, std::nullopt}, Parsed{"0x10", 16, std::nullopt},
        Parsed{"0b101", 5, std::nullopt}, Parsed{"010", 8, std::nullopt},
        Parsed{"-0x10", -16, std::nullopt}, Parsed{"+0x10", 16, std::nullopt},
        Parsed{"50G", 50, Suffix::Gibi}, Parsed{"1k", 1, Suffix::Kibi},
        Parsed{"-2m", -2, Suffix::Mebi}, Parsed{"0x1g", 1, Suffix::Gibi},
        Parsed{"0", 0, std::nullopt}, Parsed{"-0", 0, std::nullopt},
        Parsed{"9223372036854775807", std::numeric_limits<std::int64_t>::max(), std::nullopt},
        Parsed{"-0x8000000000000000", std::numeric_limits<std::int64_t>::min(), std::nullopt}));

TEST(IntegerRejects, MalformedTextWithTheSyntaxMessage) {
    // "08" fails because 8 is not an octal digit, and "0x-1" because the sign follows the prefix.
    // The two long numbers are both 2^63, one past the maximum; with no suffix to multiply, they
    // give the syntax message instead of the overflow one. The final two texts hold non-ASCII
    // bytes, which must come back unchanged as the input.
    for (std::string_view text :
         {"0x", "+", "-", "k", "1kb", "08", "0x1-", "1 k", "", " 1", "0x-1", "--1",
          "0x8000000000000000", "9223372036854775808", "1\xC3\xA9", "\xFF"}) {
        auto parsed = Integer::try_from(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(root_text(parsed.error()), kSyntax);
        ASSERT_NE(root_input(parsed.error()), nullptr);
        EXPECT_EQ(*root_input(parsed.error()), error::bytes_value(text));
    }
}

TEST(IntegerScaling, SuffixRangesEndExactlyAtTheLimit) {
    EXPECT_EQ(integer_from_value("1k").value(), 1024);
    EXPECT_EQ(integer_from_value("-2m").value(), -2097152);
    // 8589934591 is 2^33 - 1, so times 2^30 it gives 2^63 - 2^30, the largest multiple of g that
    // fits. The negative side reaches one step further, since -2^33 times 2^30 is exactly the
    // minimum.
    EXPECT_EQ(integer_from_value("8589934591g").value(), 9223372035781033984);
    EXPECT_EQ(integer_from_value("-8589934592g").value(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(integer_from_value("8796093022207m").value(), 8796093022207LL << 20);
    EXPECT_EQ(integer_from_value("9007199254740991k").value(), 9007199254740991LL << 10);
    // Each number is one step beyond the last that fits. For example, 8796093022208 is 2^43, and
    // times 2^20 that makes 2^63.
    for (std::string_view text : {"8589934592g", "-8589934593g", "8796093022208m",
                                  "9007199254740992k", "-9007199254740993k"}) {
        auto scaled = integer_from_value(text);
        ASSERT_FALSE(scaled.has_value()) << text;
        EXPECT_EQ(root_text(scaled.error()), kOverflow);
        EXPECT_EQ(*root_input(scaled.error()), error::bytes_value(text));
        EXPECT_TRUE(scaled.error().has_class(error::ErrorClass::validation()));
    }
    EXPECT_EQ(Integer::to_decimal("50G").value(), 50LL << 30);
}

TEST(IntegerScaling, MachineSizeRejectsNegativeValues) {
    EXPECT_EQ(integer_to_usize("2k").value(), 2048u);
    // Both texts are valid integers, so the failure comes from the range check on the result. The
    // attached input is still the text as written, "-1k" and not -1024.
    for (std::string_view text : {"-1", "-1k"}) {
        auto size = integer_to_usize(text);
        ASSERT_FALSE(size.has_value());
        EXPECT_EQ(root_text(size.error()), "integer is out of range for `usize`");
        EXPECT_EQ(*root_input(size.error()), error::bytes_value(text));
    }
    // Text that is no integer at all keeps the parser's own message instead of the range one.
    EXPECT_EQ(root_text(integer_to_usize("x").error()), kSyntax);
}

TEST(IntegerInput, AttachReplacesAnEarlierInput) {
    error::Message message = attach_input(attach_input(error::Message("m"), "first"), "second");
    EXPECT_EQ(*message.attribute("input"), error::bytes_value("second"));
    // A count of one shows that the second call overwrote the attribute rather than adding another
    // beside it.
    EXPECT_EQ(message.attributes().size(), 1u);
}

} // namespace
} // namespace zev::config_value
