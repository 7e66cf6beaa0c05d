#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "config/file/file.hpp"
#include "config/file/source.hpp"
#include "config/source/permissions.hpp"
#include "odb/store/store.hpp"

namespace zev::repository {

// What a caller hands to the opening of a repository.
struct OpenOptions {
    // "key=value" overrides of the calling program and of a command line.
    std::vector<std::string> api_overrides;
    std::vector<std::string> cli_overrides;
    // The directory relative paths are taken from; must be set.
    std::optional<std::string> current_dir;
    // How many index slots the object store gets.
    odb::SlotCount object_store_slots;
    // Which configuration sections typed readers may see; empty means
    // `trusted_sections_only`.
    config::SectionFilter filter_config_section;
    // Caller-supplied places of the installation's and the system's files.
    std::optional<std::string> git_installation_location;
    std::optional<std::string> system_location;
    // The trust the caller already established for the Git directory; must
    // be set.
    std::optional<config_value::Trust> git_dir_trust;
    // The trust given to the repository's own configuration files.
    config_value::Trust trust = config_value::Trust::Reduced;
    config::ConfigPermissions config_permissions;
    // Handed unchanged to the configuration cache; the command line sets
    // false, true, true, and nothing here reads them.
    std::array<bool, 3> cache_switches{};
    config::EnvironmentPermissions environment_permissions;
    // Parse configuration files without comments and white space.
    bool lossy_config = false;
    // Unreadable configuration files count as empty and bad values of most
    // settings give way to their defaults.
    bool lenient_config = false;
    // Refuse a repository that is neither owned by the current user nor
    // accepted by `safe.directory`, instead of opening it with reduced trust.
    bool bail_if_untrusted = false;
    // Git's rule for a Git directory that GIT_DIR names without a worktree:
    // unless the repository is bare or its configuration names a worktree,
    // the current directory is the top of the worktree.
    bool worktree_is_current_dir = false;
    // Whether GIT_WORK_TREE, GIT_SHALLOW_FILE, GIT_NAMESPACE and
    // GIT_INDEX_FILE take part in the configuration.
    bool apply_repository_variables = true;
    // Two switches the command line leaves false; the opened repository keeps
    // them false whatever the caller gave, and no step depends on them.
    std::array<bool, 2> cleared_switches{};

    // What the daemon's command line opens with: every source but the Git
    // installation's file, lenient, the object store sized from the disk only
    // for a trusted repository. `bail_if_untrusted` for the commands that
    // write into the Git directory.
    static OpenOptions for_command_line(config_value::Trust trust, std::string current_dir,
                                        bool bail_if_untrusted = false);
};

} // namespace zev::repository
