/*
 * Checks the four-digit hex length that starts a packet line, both ways: decoding it to a kind and
 * payload length, and encoding it from a payload length. The number includes the four header
 * bytes, so the payload is 4 shorter.
 */
#include "packetline/decode.hpp"

#include <gtest/gtest.h>

#include <string>

#include "error/error.hpp"
#include "support/print_fields.hpp"

namespace zev::packetline {
namespace {

// Needs at least four characters, as indexing a string_view is unchecked; further ones are
// ignored.
error::IoResult<Header> decode(std::string_view text) {
    std::array<char, 4> header{text[0], text[1], text[2], text[3]};
    return decode_header(header);
}

TEST(DecodeHeader, SpecialPacketsAreMatchedExactly) {
    EXPECT_EQ(decode("0000")->kind, HeaderKind::Flush);
    EXPECT_EQ(decode("0001")->kind, HeaderKind::Delimiter);
    EXPECT_EQ(decode("0002")->kind, HeaderKind::ResponseEnd);
}

// 000a is 10, so 6 bytes follow. fff0 is 65520 and gives the maximum, 65516, yet ffff decodes too,
// to a length above kMaxDataLength.
TEST(DecodeHeader, DataLengthsInEitherCase) {
    EXPECT_EQ(decode("000A")->payload_length, 6u);
    EXPECT_EQ(decode("000a")->payload_length, 6u);
    EXPECT_EQ(decode("0005")->payload_length, 1u);
    EXPECT_EQ(decode("fff0")->payload_length, kMaxDataLength);
    EXPECT_EQ(decode("FfFf")->payload_length, 65531u);
}

struct BadHeader {
    const char* header;
    const char* text;
};

// GoogleTest finds this by its name and argument type, so it has to stay in the namespace of
// BadHeader.
void PrintTo(const BadHeader& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.header, c.text);
}

class DecodeHeaderFailure : public ::testing::TestWithParam<BadHeader> {};

TEST_P(DecodeHeaderFailure, IsInvalidDataCarryingAValidationError) {
    auto decoded = decode(GetParam().header);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().kind(), error::IoErrorKind::InvalidData);
    const auto* payload = dynamic_cast<const error::Error*>(decoded.error().payload());
    ASSERT_NE(payload, nullptr);
    EXPECT_TRUE(payload->has_class(error::ErrorClass::validation()));
    EXPECT_EQ(payload->one_line(), GetParam().text);
    // Only the source path is matched, not the position in it, so the check survives edits to the
    // decoder.
    std::string where = payload->to_string();
    EXPECT_NE(where.find(", at src/packetline/decode.cpp:"), std::string::npos) << where;
}

// 0003 is shorter than the header itself and 0004 leaves no payload. The index is that of the
// first bad digit: the g of 00g1 is at 2.
INSTANTIATE_TEST_SUITE_P(
    Headers, DecodeHeaderFailure,
    ::testing::Values(BadHeader{"0003", "Received an invalid line of length 3"},
                      BadHeader{"0004", "Received an invalid empty line"},
                      BadHeader{"zz00", "Failed to decode the first four hex bytes indicating the "
                                        "line length: invalid hex byte 0x7a at index 0"},
                      BadHeader{"00g1", "Failed to decode the first four hex bytes indicating the "
                                        "line length: invalid hex byte 0x67 at index 2"}));

TEST(EncodeDataHeader, LowerCaseLengthIncludingTheHeader) {
    auto text = [](std::size_t n) {
        auto h = encode_data_header(n);
        return std::string(h.begin(), h.end());
    };
    EXPECT_EQ(text(1), "0005");
    EXPECT_EQ(text(6), "000a");
    // 4484 + 4 = 4488, which is 0x1188.
    EXPECT_EQ(text(4484), "1188");
    EXPECT_EQ(text(kMaxDataLength), "fff0");
}

} // namespace
} // namespace zev::packetline
