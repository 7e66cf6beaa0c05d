#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/file/file.hpp"
#include "config/source/permissions.hpp"
#include "config_value/path.hpp"
#include "error/result.hpp"
#include "repository/environment.hpp"

namespace zev::repository {

struct AssemblyInputs {
    // The repository's Git directory, for `gitdir:` include conditions.
    std::optional<std::string> git_dir;
    // The full name of the branch HEAD points to, for `onbranch:`.
    std::optional<std::string> current_branch;
    // What "~", "~user" and "%(prefix)/" mean in include paths; none means
    // the process's own.
    std::optional<config_value::interpolate::Context> interpolation;
    // Caller-supplied places of the installation's and the system's files.
    std::optional<std::string> git_installation_location;
    std::optional<std::string> system_location;
    config::ConfigPermissions config_permissions;
    config::EnvironmentPermissions environment_permissions;
    bool lossy = false;
    bool lenient = false;
    // "key=value" overrides of the calling program and of a command line.
    std::vector<std::string> api_overrides;
    std::vector<std::string> cli_overrides;
    // Whether GIT_WORK_TREE, GIT_SHALLOW_FILE, GIT_NAMESPACE and
    // GIT_INDEX_FILE take part.
    bool apply_repository_variables = true;
    // Where variables are read; the process's environment when empty.
    EnvironmentLookup environment;
};

// The whole configuration of a repository, in the order in which later
// settings override earlier ones: the installation, system and global
// files, the repository's own configuration, the files these include
// (followed once over all of them), the GIT_CONFIG_COUNT pairs and their
// includes, command-line and then API overrides, and the sections that
// single environment variables make. With a repository file the result
// carries its metadata. `paths` receives every configuration file location
// considered and every include candidate, found or not.
Result<config::File> assemble_configuration(std::optional<config::File> repository,
                                            std::string& buffer, const AssemblyInputs& inputs,
                                            std::vector<std::string>& paths);

} // namespace zev::repository
