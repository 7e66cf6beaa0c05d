#pragma once

#include "config/file/file.hpp"
#include "error/result.hpp"
#include "repository/environment.hpp"

namespace zev::repository {

// The configuration that GIT_CONFIG_COUNT, GIT_CONFIG_KEY_<n> and
// GIT_CONFIG_VALUE_<n> describe, as a `File` of the source `Env` (no path,
// full trust). Without a count (unset, empty or not UTF-8) or with a count
// of 0 the file is empty. Includes in it are not followed here.
Result<config::File> config_from_environment_pairs(const EnvironmentLookup& environment);

} // namespace zev::repository
