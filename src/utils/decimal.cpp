/*
 * Parses unsigned 64-bit decimals through parse_integer and rewraps its error kind as a
 * DecimalError, which supplies the message.
 */
#include "utils/decimal.hpp"

namespace zev::utils {

std::string_view DecimalError::text() const {
    switch (kind_) {
    case IntErrorKind::Empty:
        return "cannot parse integer from empty string";
    case IntErrorKind::InvalidDigit:
        return "invalid digit found in string";
    case IntErrorKind::Overflow:
        return "number too large to fit in target type";
    case IntErrorKind::Underflow:
        return "number too small to fit in target type";
    }
    // Reached only when kind_ matches no case above; without it the function could end without a
    // value.
    return "invalid digit found in string";
}

std::expected<std::uint64_t, DecimalError> parse_decimal_u64(std::string_view bytes) {
    auto parsed = parse_integer<std::uint64_t>(bytes, 10);
    if (!parsed) {
        return std::unexpected(DecimalError(parsed.error().kind()));
    }
    return *parsed;
}

} // namespace zev::utils
