#pragma once

#include <functional>
#include <optional>
#include <string>

namespace zev::repository {

// Reads one environment variable: its bytes, or nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The process's environment.
std::optional<std::string> process_environment(const std::string& name);

} // namespace zev::repository
