#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/repository_settings.hpp"
#include "error/result.hpp"
#include "server/server.hpp"

namespace zev::cli {

// The process environment as name and value byte strings, in order.
using EnvironmentSnapshot = std::vector<std::pair<std::string, std::string>>;

// The current process environment.
EnvironmentSnapshot environment_snapshot();

// The daemon's environment as "NAME=VALUE" entries: the inherited variables
// that pass the filter, the repository's paths, and fsmonitor.allowRemote and
// fsmonitor.startTimeout appended to the inherited GIT_CONFIG_COUNT pairs.
// A name inherited more than once keeps its first value, the one getenv
// reads.
Result<std::vector<std::string>> child_environment(const EnvironmentSnapshot& inherited,
                                                   const server::ServerSettings& settings,
                                                   std::string_view git_dir,
                                                   const StartupSettings& startup);

// The daemon's arguments after the program name.
std::vector<std::string> child_arguments(std::string_view worktree,
                                         std::uint64_t idle_timeout_seconds,
                                         std::string_view ready_file);

} // namespace zev::cli
