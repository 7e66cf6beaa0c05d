/*
 * Checks raw configuration values for three kinds of key and turns typed lookups into results
 * whose errors name the key. The checks parse a value only to learn whether it is acceptable and
 * drop the parsed result. The lookup functions take a result parsed elsewhere and raise a key
 * error over its cause.
 */
#include "repository/key_types.hpp"

#include "config_value/boolean.hpp"
#include "config_value/integer.hpp"
#include "repository/key_error.hpp"

namespace zev::repository {

Result<void> AnyValueKey::check(std::string_view) const {
    return {};
}

Result<void> BooleanKey::check(std::string_view value) const {
    auto parsed = config_value::Boolean::try_from(value);
    if (!parsed) {
        return std::unexpected(std::move(parsed.error()));
    }
    return {};
}

Result<std::optional<bool>> BooleanKey::enrich_error(Result<std::optional<bool>> lookup) const {
    if (!lookup) {
        return std::unexpected(
            raise_key_error(key_error(*this, "Invalid boolean"), std::move(lookup.error())));
    }
    return *lookup;
}

Result<void> UnsignedIntegerKey::check(std::string_view value) const {
    auto parsed = config_value::integer_to_usize(value);
    if (!parsed) {
        return std::unexpected(std::move(parsed.error()));
    }
    return {};
}

Result<std::optional<std::uint64_t>>
UnsignedIntegerKey::try_into_unsigned(Result<std::optional<std::int64_t>> lookup) const {
    constexpr std::string_view kMessage = "Could not parse an unsigned integer";
    if (!lookup) {
        return std::unexpected(
            raise_key_error(key_error(*this, kMessage), std::move(lookup.error())));
    }
    // An unset key is no error and stays empty; this test must come before the number is read
    // below.
    if (!*lookup) {
        return std::nullopt;
    }
    if (**lookup < 0) {
        return std::unexpected(
            raise_key_error_over_negative(key_error_with_input(*this, kMessage, **lookup)));
    }
    // Only zero and above gets here, so the cast keeps the number; -1 would otherwise become
    // 18446744073709551615.
    return static_cast<std::uint64_t>(**lookup);
}

} // namespace zev::repository
