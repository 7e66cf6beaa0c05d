#pragma once

#include <cstdint>

namespace zev::config_value {

// Whether a caller may read one kind of outside input (an environment
// variable, the home directory). Only `Allow` permits reading; anything else
// means the input is treated as absent, without an error.
enum class Permission : std::uint8_t { Forbid = 0, Deny = 1, Allow = 2 };

} // namespace zev::config_value
