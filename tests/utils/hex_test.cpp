/*
 * Two parameterized suites pass decode_hex_into a buffer pre-filled with 0xEE, so that a byte the
 * decoder leaves alone stays visible. The first compares the whole buffer after a success; the
 * second checks the error's kind, byte, index and text and that the buffer is unchanged. Plain
 * tests then check the tables kHexHigh and kHexLow against each other, and the texts of errors
 * that the decoding cases do not produce.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/print_fields.hpp"
#include "utils/hex.hpp"

namespace zev::utils {
namespace {

struct Decoded {
    std::string_view input;
    std::size_t out_size;
    std::vector<std::uint8_t> expected; // the whole buffer, pre-filled with 0xEE
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter
// when a case fails.
void PrintTo(const Decoded& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.input, c.out_size);
}

class DecodeHex : public ::testing::TestWithParam<Decoded> {};

TEST_P(DecodeHex, WritesTheDecodedPrefix) {
    const Decoded& c = GetParam();
    std::vector<std::uint8_t> out(c.out_size, 0xEE);
    auto result = decode_hex_into(c.input, out);
    ASSERT_TRUE(result.has_value()) << c.input;
    EXPECT_EQ(out, c.expected) << c.input;
}

// Neither a length mismatch nor an odd length is an error here. "abc" with room for two bytes
// gives AB and drops the unpaired 'c', while "abcd" with room for one byte stops after AB.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeHex,
    testing::Values(Decoded{"00ff", 2, {0x00, 0xFF}}, Decoded{"0A0b", 2, {0x0A, 0x0B}},
                    Decoded{"abc", 2, {0xAB, 0xEE}}, Decoded{"abcd", 1, {0xAB}},
                    Decoded{"", 2, {0xEE, 0xEE}}, Decoded{"9F", 3, {0x9F, 0xEE, 0xEE}},
                    Decoded{"0123456789abcdefABCDEF",
                            11,
                            {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF}}));

struct Invalid {
    std::string_view input;
    std::uint8_t byte;
    std::size_t index;
    std::string_view text;
};

void PrintTo(const Invalid& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.input, c.byte, c.index, c.text);
}

class DecodeHexInvalid : public ::testing::TestWithParam<Invalid> {};

TEST_P(DecodeHexInvalid, ReportsTheFirstBadByteAndWritesNothing) {
    const Invalid& c = GetParam();
    std::vector<std::uint8_t> out(4, 0xEE);
    auto result = decode_hex_into(c.input, out);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), HexDecodeError::Kind::InvalidHexByte);
    EXPECT_EQ(result.error().byte(), c.byte);
    EXPECT_EQ(result.error().index(), c.index);
    EXPECT_EQ(error::display_string(result.error()), c.text);
    EXPECT_EQ(out, std::vector<std::uint8_t>(4, 0xEE));
}

// "00ffz" fails although its two full pairs are valid, and those pairs must not reach the buffer
// either. The NUL case passes its length of 2 explicitly, because a string_view built from the
// bare literal would end at the first NUL and be empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeHexInvalid,
    testing::Values(Invalid{"0g12", 0x67, 1, "invalid hex byte 0x67 at index 1"},
                    Invalid{"00ffz", 'z', 4, "invalid hex byte 0x7a at index 4"},
                    Invalid{"ab\xff\x01", 0xFF, 2, "invalid hex byte 0xff at index 2"},
                    Invalid{std::string_view("\0\0", 2), 0x00, 0,
                            "invalid hex byte 0x00 at index 0"},
                    Invalid{"12 4", ' ', 2, "invalid hex byte 0x20 at index 2"}));

TEST(HexTables, DigitsOnly) {
    int digits = 0;
    for (std::size_t i = 0; i < 256; ++i) {
        // The high table holds the same digit moved to the upper four bits, so 'F' is 15 in one
        // and 0xF0 in the other. A byte that is no digit must be marked in both.
        if (kHexLow[i] != kNotHex) {
            ++digits;
            EXPECT_EQ(kHexHigh[i], kHexLow[i] << 4);
        } else {
            EXPECT_EQ(kHexHigh[i], kNotHex);
        }
    }
    // Ten decimal digits plus six letters in two cases: 10 + 6 + 6 = 22.
    EXPECT_EQ(digits, 22);
    EXPECT_EQ(kHexLow['f'], 15);
    EXPECT_EQ(kHexHigh['F'], 0xF0);
    EXPECT_EQ(kHexLow['g'], kNotHex);
}

TEST(HexDecodeError, OtherTexts) {
    EXPECT_EQ(error::display_string(HexDecodeError::output_too_small(3)),
              "output requires at least 3 bytes");
    EXPECT_EQ(error::display_string(HexDecodeError::length_mismatch(20, 19)),
              "expected 20 decoded bytes, got 19");
    EXPECT_EQ(error::display_string(HexDecodeError::odd_length()), "hex input length must be even");
    EXPECT_EQ(error::display_string(HexDecodeError::length_overflow()), "encoded length overflow");
}

} // namespace
} // namespace zev::utils
