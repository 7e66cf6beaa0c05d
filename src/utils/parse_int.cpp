/*
 * Words the failures of integer parsing and wraps the template parser for unsigned decimal values.
 * Both error types hold just a kind, which selects a row in one table of texts, so the same
 * failure can read differently for a slice and for a whole value.
 */
#include "utils/parse_int.hpp"

#include <array>

namespace zev::utils {

namespace {

// Every wording of each failure, in the order of `IntErrorKind`.
struct KindText {
    std::string_view name;
    std::string_view slice_text;
    std::string_view value_text;
};

// The lookups index this table without a bounds check, so a new kind needs a row here and a larger
// array size.
constexpr std::array<KindText, 4> kKinds = {{
    {"Empty", "cannot parse integer without digits", "cannot parse integer from empty string"},
    {"InvalidDigit", "invalid digit found in slice", "invalid digit found in string"},
    {"Overflow", "number too large to fit in target type",
     "number too large to fit in target type"},
    {"Underflow", "number too small to fit in target type",
     "number too small to fit in target type"},
}};

// "Empty", "InvalidDigit", ...: the kind as the debug form names it.
std::string_view int_error_kind_name(IntErrorKind kind) {
    return kKinds[static_cast<std::size_t>(kind)].name;
}

} // namespace

std::string_view ParseIntegerError::description() const {
    return kKinds[static_cast<std::size_t>(kind_)].slice_text;
}

void ParseIntegerError::display(error::Formatter& f) const {
    f.write(description());
}

void ParseIntegerError::debug(error::Formatter& f) const {
    if (f.alternate) {
        f.write("ParseIntegerError {\n    kind: ");
        f.write(int_error_kind_name(kind_));
        f.write(",\n}");
    } else {
        f.write("ParseIntegerError { kind: ");
        f.write(int_error_kind_name(kind_));
        f.write(" }");
    }
}

std::string_view DecimalError::text() const {
    return kKinds[static_cast<std::size_t>(kind_)].value_text;
}

// With an unsigned type '-' is an ordinary invalid digit, so `Underflow` cannot arise here. An
// empty text is `Empty`, a lone "+" is `InvalidDigit`, and 18446744073709551616 (2^64) is
// `Overflow`.
std::expected<std::uint64_t, DecimalError> parse_decimal_u64(std::string_view bytes) {
    auto parsed = parse_integer<std::uint64_t>(bytes, 10);
    if (!parsed) {
        return std::unexpected(DecimalError(parsed.error().kind()));
    }
    return *parsed;
}

} // namespace zev::utils
