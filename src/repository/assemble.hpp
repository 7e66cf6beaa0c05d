#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/file/file.hpp"
#include "config/source/permissions.hpp"
#include "error/result.hpp"

namespace zev::repository {

struct AssemblyInputs {
    // The repository's Git directory, for `gitdir:` include conditions.
    std::string git_dir;
    // Caller-supplied places of the installation's and the system's files.
    std::optional<std::string> git_installation_location;
    std::optional<std::string> system_location;
    config::ConfigPermissions config_permissions;
    config::EnvironmentPermissions environment_permissions;
    bool lossy = false;
    bool lenient = false;
};

// The whole configuration of a repository, in the order in which later
// settings override earlier ones: the installation, system and global files,
// the repository's own configuration, the files these include, and the
// GIT_CONFIG_COUNT pairs. The result carries the repository file's metadata.
// `paths` receives every configuration file location considered, found or
// not.
Result<config::File> assemble_configuration(config::File repository, std::string& buffer,
                                            const AssemblyInputs& inputs,
                                            std::vector<std::string>& paths);

} // namespace zev::repository
