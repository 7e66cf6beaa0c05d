#pragma once

#include <optional>

#include "config/file/file.hpp"
#include "config/source/permissions.hpp"
#include "error/result.hpp"
#include "repository/environment.hpp"

namespace zev::repository {

// The sections that single environment variables contribute (source
// `EnvOverride`, lines such as "userAgent = x # from GIT_HTTP_USER_AGENT"),
// group by group in a fixed order; a later variable for the same key wins.
// Nothing when no variable is set. `apply_repository_variables` lets
// GIT_WORK_TREE, GIT_SHALLOW_FILE, GIT_NAMESPACE and GIT_INDEX_FILE take part.
Result<std::optional<config::File>>
environment_sections(const EnvironmentLookup& environment,
                     const config::EnvironmentPermissions& permissions,
                     bool apply_repository_variables);

} // namespace zev::repository
