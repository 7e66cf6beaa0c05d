#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "error/error_object.hpp"
#include "utils/parse_int.hpp"

namespace zev::utils {

// Why a command-line or environment value is not an unsigned decimal number.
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

// An optional "+" and then one or more decimal digits, nothing else.
std::expected<std::uint64_t, DecimalError> parse_decimal_u64(std::string_view bytes);

} // namespace zev::utils
