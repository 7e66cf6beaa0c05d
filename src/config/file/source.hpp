#pragma once

#include <cstdint>
#include <string_view>

#include "config_value/trust.hpp"

namespace zev::config {

// Where a configuration came from. The codes are stable (0 to 9).
enum class Source : std::uint8_t {
    GitInstallation = 0,
    System = 1,
    Git = 2,
    User = 3,
    Local = 4,
    Worktree = 5,
    Env = 6,
    Cli = 7,
    Api = 8,
    EnvOverride = 9,
};

// The variant name, as messages print it: "GitInstallation", "User", ...
std::string_view source_name(Source source);

// The configuration's spelling of the one trust level.

} // namespace zev::config
