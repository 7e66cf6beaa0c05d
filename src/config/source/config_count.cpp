/*
 * Reads GIT_CONFIG_COUNT in two layers: one parses and keeps the bare integer error, the other
 * wraps that error with a message and the refused text.
 */
#include "config/source/config_count.hpp"

#include "bstr/utf8.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/value.hpp"

namespace zev::config {

std::expected<std::uint64_t, utils::DecimalError>
parse_config_count(std::optional<std::string_view> value) {
    if (!value || value->empty() || !bstr::is_valid_utf8(*value)) {
        return 0;
    }
    return utils::parse_decimal_u64(*value);
}

Result<std::uint64_t> config_count(std::optional<std::string_view> value) {
    auto count = parse_config_count(value);
    // An error implies that `value` is present, since an absent one counts as 0, so it can be
    // dereferenced below.
    if (!count) {
        return std::unexpected(
            error::raise_over(error::Message("GIT_CONFIG_COUNT was not a positive integer")
                                  .with_class(error::ErrorClass::validation())
                                  .with("input", error::string_value(*value)),
                              count.error()));
    }
    return *count;
}

} // namespace zev::config
