/*
 * Parses Git integers in two steps: try_from reads an optional sign, a radix prefix, digits and a
 * unit letter into an Integer, and scaled multiplies by the unit with a range check. The free
 * functions chain both steps and turn a failure into a validation error with the input attached.
 * Keeping the steps apart lets a caller tell bad syntax, where try_from fails, from a number that
 * is merely too large once scaled.
 */
#include "config_value/integer.hpp"

#include "bstr/utf8.hpp"
#include "error/exn.hpp"
#include "error/result.hpp"
#include "utils/parse_int.hpp"

namespace zev::config_value {

namespace {

// These 128-bit types are a compiler extension; the __extension__ keyword silences the pedantic
// warning about them.
__extension__ using Uint128 = unsigned __int128;
__extension__ using Int128 = __int128;

// Units are powers of two, so a shift is enough: 1k is 1 << 10, or 1024.
int suffix_shift(Suffix suffix) {
    switch (suffix) {
    case Suffix::Kibi:
        return 10;
    case Suffix::Mebi:
        return 20;
    case Suffix::Gibi:
        return 30;
    }
    return 0;
}

std::optional<Suffix> suffix_of(char c) {
    switch (c) {
    case 'k':
    case 'K':
        return Suffix::Kibi;
    case 'm':
    case 'M':
        return Suffix::Mebi;
    case 'g':
    case 'G':
        return Suffix::Gibi;
    default:
        return std::nullopt;
    }
}

// The 99 for a character that is no digit exceeds every radix used here, so the caller's single
// comparison with the radix rejects it as well as a digit that is too big, such as 8 in octal.
int digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return 99;
}

// Takes the digits after sign and prefix, with the sign passed separately. No digits means no
// number, which is what rejects a bare "0x".
std::optional<std::int64_t> parse_prefixed(std::string_view digits, int radix, bool negative) {
    if (digits.empty()) {
        return std::nullopt;
    }
    // Anything above 2^64 is out of range either way; stop before the
    // accumulator could wrap.
    constexpr Uint128 kCeiling = Uint128(1) << 64;
    Uint128 value = 0;
    for (char c : digits) {
        int digit = digit_value(c);
        if (digit >= radix) {
            return std::nullopt;
        }
        // The value is at most 2^64 before this step, so even times 16 plus 15 it stays far below
        // 128 bits, and the check that follows sees the true result.
        value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit);
        if (value > kCeiling) {
            return std::nullopt;
        }
    }
    constexpr Uint128 kMaxPositive = (Uint128(1) << 63) - 1;
    if (negative) {
        // The negative side reaches one further: a magnitude of 2^63 is accepted here but refused
        // for a positive number. The negation runs in 128 bits because 2^63 itself does not fit in
        // a signed 64-bit integer.
        if (value > kMaxPositive + 1) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(-static_cast<Int128>(value));
    }
    if (value > kMaxPositive) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
}

Result<std::int64_t> scale_checked(const Integer& integer, std::string_view bytes,
                                   std::source_location loc = std::source_location::current()) {
    if (auto scaled = integer.scaled()) {
        return *scaled;
    }
    return std::unexpected(error::make_error(
        attach_input(error::Message("integer suffix multiplication overflows `i64`")
                         .with_class(error::ErrorClass::validation()),
                     bytes),
        loc));
}

// A signed number in decimal, or with a "0x", "0b" or "0" (octal) prefix;
// nothing when the whole text is not such a number.
std::optional<std::int64_t> parse_signed_with_radix(std::string_view text) {
    std::string_view rest = text;
    bool negative = false;
    if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
        if (rest.empty()) {
            return std::nullopt;
        }
    }
    // The size test leaves a lone "0" to the decimal parser. Once a leading 0 has chosen a radix
    // there is no way back to decimal: "010" is 8, and "08" is no number at all.
    if (rest.size() > 1 && rest.front() == '0') {
        char marker = rest[1];
        if (marker == 'x' || marker == 'X') {
            return parse_prefixed(rest.substr(2), 16, negative);
        }
        if (marker == 'b' || marker == 'B') {
            return parse_prefixed(rest.substr(2), 2, negative);
        }
        return parse_prefixed(rest.substr(1), 8, negative);
    }
    // The full text goes in, sign included, so the lowest 64-bit value needs no negation of a
    // magnitude that would not fit.
    auto decimal = utils::parse_integer<std::int64_t>(text, 10);
    if (!decimal) {
        return std::nullopt;
    }
    return *decimal;
}

// The integer-syntax message with "input".
error::Message integer_error(std::string_view bytes) {
    return attach_input(error::Message("Integers needs to be positive or negative numbers which "
                                       "may have a suffix like 1k, 42, or 50G")
                            .with_class(error::ErrorClass::validation()),
                        bytes);
}

} // namespace

std::optional<std::int64_t> Integer::scaled() const {
    if (!suffix) {
        return value;
    }
    int shift = suffix_shift(*suffix);
    // The limit is the first value whose product no longer fits. For k it is 2^53: a value of
    // -2^53 still scales to exactly -2^63, while 2^53 would give 2^63 and is refused.
    std::int64_t limit = std::int64_t{1} << (63 - shift);
    if (value < -limit || value >= limit) {
        return std::nullopt;
    }
    // Shifting the unsigned bit pattern keeps negative values right: -1 with k becomes -1024.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(value) << shift);
}

Result<Integer> Integer::try_from(std::string_view bytes) {
    if (!bstr::is_valid_utf8(bytes)) {
        return std::unexpected(error::make_error(integer_error(bytes)));
    }
    // The whole text is tried before a unit is split off, so a last character that belongs to the
    // number is never taken for a unit.
    if (auto whole = parse_signed_with_radix(bytes)) {
        return Integer{*whole, std::nullopt};
    }
    if (bytes.size() < 2) {
        return std::unexpected(error::make_error(integer_error(bytes)));
    }
    // Valid UTF-8 ending in a byte above 0x7f ends in a multi-byte character.
    if (static_cast<unsigned char>(bytes.back()) >= 0x80) {
        return std::unexpected(error::make_error(integer_error(bytes)));
    }
    auto suffix = suffix_of(bytes.back());
    // The part before the unit may have a radix prefix too: "0x10k" is 16 with Kibi and scales to
    // 16384. Only one unit is allowed, since "1k" left over from "1kk" is not a number.
    auto number = parse_signed_with_radix(bytes.substr(0, bytes.size() - 1));
    if (!suffix || !number) {
        return std::unexpected(error::make_error(integer_error(bytes)));
    }
    return Integer{*number, suffix};
}

Result<std::int64_t> Integer::to_decimal(std::string bytes) {
    return integer_from_value(bytes);
}

Result<std::int64_t> integer_from_value(std::string_view bytes) {
    auto integer = Integer::try_from(bytes);
    if (!integer) {
        return take_error(integer);
    }
    return scale_checked(*integer, bytes);
}

// Scaling comes before the sign check, so "1k" gives 1024 and "-1" fails as out of range.
Result<std::size_t> integer_to_usize(std::string_view bytes) {
    auto value = integer_from_value(bytes);
    if (!value) {
        return take_error(value);
    }
    if (*value < 0) {
        return std::unexpected(
            error::make_error(attach_input(error::Message("integer is out of range for `usize`")
                                               .with_class(error::ErrorClass::validation()),
                                           bytes)));
    }
    return static_cast<std::size_t>(*value);
}

error::Message attach_input(error::Message message, std::string_view bytes) {
    message.with("input", error::bytes_value(bytes));
    return message;
}

} // namespace zev::config_value
