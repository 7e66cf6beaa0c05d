/*
 * Decodes hexadecimal text into a caller's buffer through the digit tables and words the decoding
 * errors. Decoding makes two passes, one that checks the whole input and one that writes, so a
 * failure leaves the output untouched. An error keeps its numbers in two general fields whose
 * meaning depends on the kind, and both text forms must read them accordingly.
 */
#include "utils/hex.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace zev::utils {

std::expected<void, HexDecodeError> decode_hex_into(std::string_view input,
                                                    std::span<std::uint8_t> out) {
    for (std::size_t i = 0; i < input.size(); ++i) {
        // A plain char may be signed, so without the cast a byte such as 0xE9 could turn into a
        // negative number and index far outside the table.
        auto byte = static_cast<std::uint8_t>(input[i]);
        if (kHexLow[byte] == kNotHex) {
            return std::unexpected(HexDecodeError::invalid_hex_byte(byte, i));
        }
    }
    // An odd last digit is checked but not decoded: "abc" with room for four bytes gives min(4, 1)
    // = 1 and writes just 0xAB.
    const std::size_t n = std::min(out.size(), input.size() / 2);
    for (std::size_t i = 0; i < n; ++i) {
        // For "4f" the high table gives 0x40 and the low table 0x0F, which combine to 0x4F.
        out[i] = static_cast<std::uint8_t>(kHexHigh[static_cast<std::uint8_t>(input[2 * i])] |
                                           kHexLow[static_cast<std::uint8_t>(input[2 * i + 1])]);
    }
    return {};
}

void HexDecodeError::display(error::Formatter& f) const {
    switch (kind_) {
    case Kind::InvalidHexByte:
        f.write(fmt::format("invalid hex byte 0x{:02x} at index {}", byte_, first_));
        break;
    case Kind::OutputTooSmall:
        f.write(fmt::format("output requires at least {} bytes", first_));
        break;
    case Kind::LengthMismatch:
        f.write(fmt::format("expected {} decoded bytes, got {}", first_, second_));
        break;
    case Kind::OddLength:
        f.write("hex input length must be even");
        break;
    case Kind::LengthOverflow:
        f.write("encoded length overflow");
        break;
    }
}

// The byte is printed in decimal here but in hexadecimal by `display`: 'g' is 103 in one and 0x67
// in the other.
void HexDecodeError::debug(error::Formatter& f) const {
    switch (kind_) {
    case Kind::InvalidHexByte:
        f.write(fmt::format("InvalidHexByte {{ byte: {}, index: {} }}", byte_, first_));
        break;
    case Kind::OutputTooSmall:
        f.write(fmt::format("OutputTooSmall {{ needed: {} }}", first_));
        break;
    case Kind::LengthMismatch:
        f.write(fmt::format("LengthMismatch {{ expected: {}, actual: {} }}", first_, second_));
        break;
    case Kind::OddLength:
        f.write("OddLength");
        break;
    case Kind::LengthOverflow:
        f.write("LengthOverflow");
        break;
    }
}

} // namespace zev::utils
