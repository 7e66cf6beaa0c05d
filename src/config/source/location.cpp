/*
 * Works out the path of each user-wide or machine-wide configuration file from permissions,
 * caller-supplied locations and environment variables. For a source, its permission is checked
 * first, then any switch that turns it off, then the overrides, and the default place last.
 * Variables are read through `variable`, which treats a forbidden one as unset.
 */
#include "config/source/location.hpp"

#include "config/source/install_config.hpp"
#include "config_value/boolean.hpp"
#include "path/env.hpp"
#include "path/path_buffer.hpp"
#include "utils/env.hpp"

namespace zev::config {

namespace {

std::optional<std::string> variable(const char* name, config_value::Permission permission) {
    if (!allows(permission)) {
        return std::nullopt;
    }
    return utils::env_var(name);
}

// Set, but empty, is as good as unset for directories that files are
// looked up in: an empty directory would make the file relative.
std::optional<std::string> directory_variable(const char* name,
                                              config_value::Permission permission) {
    auto value = variable(name, permission);
    if (value && value->empty()) {
        return std::nullopt;
    }
    return value;
}

// A value that does not parse as a boolean leaves the system files on, and so does a variable that
// may not be read.
bool system_switched_off(const EnvironmentPermissions& environment) {
    auto value = variable("GIT_CONFIG_NOSYSTEM", environment.git_variables);
    if (!value) {
        return false;
    }
    auto parsed = config_value::Boolean::try_from(*value);
    return parsed.has_value() && parsed->value;
}

} // namespace

std::optional<std::string> config_home_dir(const EnvironmentPermissions& environment) {
    if (!allows(environment.home_lookup)) {
        return std::nullopt;
    }
    return path::home_dir();
}

std::optional<std::string> storage_location(Source source,
                                            std::optional<std::string_view> installation_location,
                                            std::optional<std::string_view> system_location,
                                            const ConfigPermissions& config,
                                            const EnvironmentPermissions& environment) {
    switch (source) {
    case Source::GitInstallation: {
        // Tested before `installation_location`, so the switch also suppresses a location given by
        // the caller.
        if (!config.installation || system_switched_off(environment)) {
            return std::nullopt;
        }
        if (installation_location) {
            return std::string(*installation_location);
        }
        // May run Git on the first call in the process, which is why a given location is returned
        // before this point.
        const InstallConfigPaths& found = install_config_path();
        // The variable moves the system-scope file, so it has to move this one too. With
        // "/etc/gitconfig" found and `GIT_CONFIG_SYSTEM` set to "/srv/gitconfig", the result is
        // "/srv/gitconfig".
        if (found.installation_is_system) {
            if (auto system = variable("GIT_CONFIG_SYSTEM", environment.git_variables)) {
                return system;
            }
        }
        return found.installation;
    }
    case Source::System: {
        if (!config.system || system_switched_off(environment)) {
            return std::nullopt;
        }
        if (system_location) {
            return std::string(*system_location);
        }
        // Ranks below the caller's `system_location`; a value found here keeps the default from
        // being used.
        if (auto system = variable("GIT_CONFIG_SYSTEM", environment.git_variables)) {
            return system;
        }
        return std::string("/etc/gitconfig");
    }
    case Source::Git: {
        if (!config.global_xdg) {
            return std::nullopt;
        }
        // The `User` case reads the same variable, so when it is set and both sources are
        // permitted, both yield the same path.
        if (auto global = variable("GIT_CONFIG_GLOBAL", environment.git_variables)) {
            return global;
        }
        // "/home/a/cfg" gives "/home/a/cfg/git/config". An empty or forbidden variable falls
        // through to the home directory.
        if (auto xdg = directory_variable("XDG_CONFIG_HOME", environment.xdg_variable)) {
            return path::join(*xdg, "git/config");
        }
        if (auto home = config_home_dir(environment)) {
            return path::join(*home, ".config/git/config");
        }
        return std::nullopt;
    }
    case Source::User: {
        if (!config.user) {
            return std::nullopt;
        }
        if (auto global = variable("GIT_CONFIG_GLOBAL", environment.git_variables)) {
            return global;
        }
        // The file lies directly in the home directory, so `XDG_CONFIG_HOME` has no effect on this
        // source.
        if (auto home = config_home_dir(environment)) {
            return path::join(*home, ".gitconfig");
        }
        return std::nullopt;
    }
    // Listed one by one rather than under a default label, so that each source is visibly decided
    // here.
    case Source::Local:
    case Source::Worktree:
    case Source::Env:
    case Source::Cli:
    case Source::Api:
    case Source::EnvOverride:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace zev::config
