#pragma once

#include <optional>
#include <string>

#include "config/file/file.hpp"
#include "config/file/source.hpp"
#include "config/source/permissions.hpp"

namespace zev::repository {

// What a caller hands to the opening of a repository.
struct OpenOptions {
    // The directory relative paths are taken from; must be set.
    std::optional<std::string> current_dir;
    // Which configuration sections typed readers may see; empty means
    // `trusted_sections_only`.
    config::SectionFilter filter_config_section;
    // Caller-supplied places of the installation's and the system's files.
    std::optional<std::string> git_installation_location;
    std::optional<std::string> system_location;
    // The trust the caller already established for the Git directory; must
    // be set.
    std::optional<config::Trust> git_dir_trust;
    // The trust given to the repository's own configuration files.
    config::Trust trust = config::Trust::Reduced;
    config::ConfigPermissions config_permissions;
    config::EnvironmentPermissions environment_permissions;
    // Parse configuration files without comments and white space.
    bool lossy_config = false;
    // Unreadable configuration files count as empty and bad values of most
    // settings give way to their defaults.
    bool lenient_config = false;
    // Refuse a repository whose trust was reduced instead of opening it.
    bool bail_if_untrusted = false;

    // What the daemon's command line opens with: every source but the Git
    // installation's file, lenient, never refusing an untrusted repository.
    static OpenOptions for_command_line(config::Trust trust, std::string current_dir);
};

} // namespace zev::repository
