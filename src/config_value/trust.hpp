#pragma once

#include <cstdint>
#include <string_view>

namespace zev::config_value {

// How far a location (a repository, a configuration file) is trusted: `Full`
// only when every examined path belongs to the current user.
enum class Trust : std::uint8_t { Reduced = 0, Full = 1 };

// "Reduced" or "Full".
std::string_view trust_name(Trust trust);

} // namespace zev::config_value
