#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "error/result.hpp"
#include "utils/parse_int.hpp"

namespace zev::config {

// The number of GIT_CONFIG_KEY_<n>/GIT_CONFIG_VALUE_<n> pairs that a
// GIT_CONFIG_COUNT value announces. Unset, empty or not UTF-8: no pairs.
// Otherwise an optional '+' and decimal digits only, at most 2^64 - 1.
// The configuration and the launcher's child environment both read the
// count here, so that no value is accepted by one and refused by the other.
std::expected<std::uint64_t, utils::DecimalError>
parse_config_count(std::optional<std::string_view> value);

// `parse_config_count` with a refusal reported as "GIT_CONFIG_COUNT was not
// a positive integer" (with "input") over the integer error.
Result<std::uint64_t> config_count(std::optional<std::string_view> value);

} // namespace zev::config
