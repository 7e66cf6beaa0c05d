#include "utils/parse_int.hpp"

#include <array>

namespace zev::utils {

namespace {

struct KindText {
    std::string_view name;
    std::string_view text;
};

constexpr std::array<KindText, 4> kKinds = {{
    {"Empty", "cannot parse integer without digits"},
    {"InvalidDigit", "invalid digit found in slice"},
    {"Overflow", "number too large to fit in target type"},
    {"Underflow", "number too small to fit in target type"},
}};

} // namespace

std::string_view int_error_kind_name(IntErrorKind kind) {
    return kKinds[static_cast<std::size_t>(kind)].name;
}

std::string_view ParseIntegerError::description() const {
    return kKinds[static_cast<std::size_t>(kind_)].text;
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

} // namespace zev::utils
