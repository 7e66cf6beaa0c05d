#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "error/error_object.hpp"

namespace zev::utils {

// Digit tables indexed by an input byte: the digit's value shifted left by
// four (high) or plain (low); 0xFF for bytes that are not hexadecimal digits.
inline constexpr std::uint8_t kNotHex = 0xFF;

inline constexpr std::array<std::uint8_t, 256> kHexLow = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(kNotHex);
    for (int c = 0; c < 10; ++c) {
        table['0' + c] = static_cast<std::uint8_t>(c);
    }
    for (int c = 0; c < 6; ++c) {
        table['a' + c] = static_cast<std::uint8_t>(10 + c);
        table['A' + c] = static_cast<std::uint8_t>(10 + c);
    }
    return table;
}();

inline constexpr std::array<std::uint8_t, 256> kHexHigh = [] {
    std::array<std::uint8_t, 256> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = kHexLow[i] == kNotHex ? kNotHex : static_cast<std::uint8_t>(kHexLow[i] << 4);
    }
    return table;
}();

class HexDecodeError final : public error::ErrorObject {
  public:
    enum class Kind : std::uint8_t {
        InvalidHexByte, // byte, index
        OutputTooSmall, // needed
        LengthMismatch, // expected, actual
        OddLength,      //
        LengthOverflow, //
    };

    static HexDecodeError invalid_hex_byte(std::uint8_t byte, std::size_t index) {
        return HexDecodeError(Kind::InvalidHexByte, byte, index);
    }
    static HexDecodeError output_too_small(std::size_t needed) {
        return HexDecodeError(Kind::OutputTooSmall, 0, needed);
    }
    static HexDecodeError length_mismatch(std::size_t expected, std::size_t actual) {
        return HexDecodeError(Kind::LengthMismatch, 0, expected, actual);
    }
    static HexDecodeError odd_length() { return HexDecodeError(Kind::OddLength, 0); }
    static HexDecodeError length_overflow() { return HexDecodeError(Kind::LengthOverflow, 0); }

    Kind kind() const { return kind_; }
    // For InvalidHexByte.
    std::uint8_t byte() const { return byte_; }
    std::size_t index() const { return first_; }

    void debug(error::Formatter& f) const override;
    void display(error::Formatter& f) const override;

    friend bool operator==(const HexDecodeError&, const HexDecodeError&) = default;

  private:
    HexDecodeError(Kind kind, std::uint8_t byte, std::size_t first = 0, std::size_t second = 0)
        : kind_(kind), byte_(byte), first_(first), second_(second) {}

    Kind kind_;
    std::uint8_t byte_;
    std::size_t first_;
    std::size_t second_;
};

// Validates every input byte, then writes min(out.size(), input.size() / 2)
// decoded bytes. Reports only the first invalid byte and then writes nothing;
// lengths are the caller's to check.
std::expected<void, HexDecodeError> decode_hex_into(std::string_view input,
                                                    std::span<std::uint8_t> out);

} // namespace zev::utils
