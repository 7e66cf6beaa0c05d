/*
 * Checks which texts parse as a boolean and what the error carries when one does not. Accepted
 * texts run as a table of parameterized cases, while rejected ones go through a loop that checks
 * the message, the attached input and the error class.
 */
#include <gtest/gtest.h>

#include "config_value/boolean.hpp"
#include "value_errors.hpp"

namespace zev::config_value {
namespace {

using testing::root_input;
using testing::root_text;

class BooleanAccepts : public ::testing::TestWithParam<std::pair<std::string_view, bool>> {};

TEST_P(BooleanAccepts, Value) {
    auto [text, expected] = GetParam();
    // The assertion that follows ends the test on a failed parse, so the value is never read from
    // an error result.
    auto parsed = Boolean::try_from(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(parsed->value, expected) << text;
}

// Words match in any letter case and the empty text is false. Numbers are true unless they are
// zero, with or without a suffix or base prefix. 4294967296 is 2^32, whose low 32 bits are all
// zero, so narrowing to 32 bits would wrongly turn it false.
INSTANTIATE_TEST_SUITE_P(Words, BooleanAccepts,
                         ::testing::Values(std::pair{"TRUE", true}, std::pair{"Yes", true},
                                           std::pair{"oN", true}, std::pair{"OFF", false},
                                           std::pair{"no", false}, std::pair{"False", false},
                                           std::pair{"", false}, std::pair{"1", true},
                                           std::pair{"-1", true}, std::pair{"0x10", true},
                                           std::pair{"2k", true}, std::pair{"0", false},
                                           std::pair{"0k", false}, std::pair{"0x0", false},
                                           std::pair{"4294967296", true}));

TEST(BooleanRejects, WordsThatAreNeitherBooleanNorNumber) {
    // Surrounding spaces are not trimmed and shortened words do not count. The last text is 2^33
    // times 2^30, which is 2^63, one more than a signed 64-bit integer holds.
    for (std::string_view text : {"y", "tru", "enabled", " true", "true ", "8589934592g"}) {
        auto parsed = Boolean::try_from(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        // An overflowing number reports the boolean message, not the overflow.
        EXPECT_EQ(root_text(parsed.error()),
                  "Booleans need to be 'no', 'off', 'false', '' or 'yes', 'on', 'true' or any "
                  "number");
        // The pointer is checked first because the next line dereferences it.
        ASSERT_NE(root_input(parsed.error()), nullptr);
        EXPECT_EQ(*root_input(parsed.error()), error::bytes_value(text));
        EXPECT_TRUE(parsed.error().has_class(error::ErrorClass::validation()));
    }
}

} // namespace
} // namespace zev::config_value
