#pragma once

#include <cstdint>
#include <string_view>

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

// How far a configuration's location is trusted; `Full` only when every
// examined path belongs to the current user.
enum class Trust : std::uint8_t { Reduced = 0, Full = 1 };

} // namespace zev::config
