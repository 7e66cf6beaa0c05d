#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <string_view>

#include "error/error_object.hpp"
#include "error/panic.hpp"

namespace zev::utils {

enum class IntErrorKind : std::uint8_t { Empty, InvalidDigit, Overflow, Underflow };

// Why a byte string is not an integer of the asked type: the one failure of
// `parse_integer`, worded for a slice of a larger text.
class ParseIntegerError final : public error::ErrorObject {
  public:
    explicit ParseIntegerError(IntErrorKind kind) : kind_(kind) {}

    IntErrorKind kind() const { return kind_; }
    // "cannot parse integer without digits", ...
    std::string_view description() const;

    void debug(error::Formatter& f) const override;
    void display(error::Formatter& f) const override;

    friend bool operator==(const ParseIntegerError&, const ParseIntegerError&) = default;

  private:
    IntErrorKind kind_;
};

// The same failure worded for a whole command-line or environment value.
class DecimalError final : public error::ErrorObject {
  public:
    explicit DecimalError(IntErrorKind kind) : kind_(kind) {}

    IntErrorKind kind() const { return kind_; }
    // "cannot parse integer from empty string", "invalid digit found in
    // string" or "number too large to fit in target type".
    std::string_view text() const;

    void display(error::Formatter& f) const override { f.write(text()); }

  private:
    IntErrorKind kind_;
};

// Parses `bytes` as an integer in `radix` (2 to 36): an optional '+' (or '-'
// for signed types), then at least one digit, nothing else.
template <std::integral T>
std::expected<T, ParseIntegerError> parse_integer(std::string_view bytes, unsigned radix = 10) {
    error::check_invariant(radix >= 2 && radix <= 36, "integer radix between 2 and 36");
    if (bytes.empty()) {
        return std::unexpected(ParseIntegerError(IntErrorKind::Empty));
    }
    bool negative = false;
    if (bytes.front() == '+' || (std::is_signed_v<T> && bytes.front() == '-')) {
        negative = bytes.front() == '-';
        bytes.remove_prefix(1);
        if (bytes.empty()) {
            return std::unexpected(ParseIntegerError(IntErrorKind::InvalidDigit));
        }
    }
    T value = 0;
    for (char c : bytes) {
        unsigned digit = 36;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'z') {
            digit = static_cast<unsigned>(c - 'a') + 10;
        } else if (c >= 'A' && c <= 'Z') {
            digit = static_cast<unsigned>(c - 'A') + 10;
        }
        if (digit >= radix) {
            return std::unexpected(ParseIntegerError(IntErrorKind::InvalidDigit));
        }
        const IntErrorKind overflow = negative ? IntErrorKind::Underflow : IntErrorKind::Overflow;
        if (__builtin_mul_overflow(value, static_cast<T>(radix), &value)) {
            return std::unexpected(ParseIntegerError(overflow));
        }
        bool wrapped = negative ? __builtin_sub_overflow(value, static_cast<T>(digit), &value)
                                : __builtin_add_overflow(value, static_cast<T>(digit), &value);
        if (wrapped) {
            return std::unexpected(ParseIntegerError(overflow));
        }
    }
    return value;
}

// A whole command-line or environment value as an unsigned decimal number:
// an optional "+" and then one or more decimal digits, nothing else.
std::expected<std::uint64_t, DecimalError> parse_decimal_u64(std::string_view bytes);

} // namespace zev::utils
