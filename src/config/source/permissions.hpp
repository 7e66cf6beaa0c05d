#pragma once

#include "config_value/permission.hpp"

namespace zev::config {

// Which configuration sources and steps take part in building a
// configuration. Everything is on by default; the repository opening turns
// `installation` off.
struct ConfigPermissions {
    // The Git installation's own file (`Source::GitInstallation`).
    bool installation = true;
    // The system-wide file (`Source::System`).
    bool system = true;
    // The global file under the XDG configuration directory (`Source::Git`).
    bool global_xdg = true;
    // "~/.gitconfig" (`Source::User`).
    bool user = true;
    // The `GIT_CONFIG_COUNT` pairs.
    bool environment = true;
    // Following `include` and `includeIf` sections.
    bool includes = true;

    friend bool operator==(const ConfigPermissions&, const ConfigPermissions&) = default;
};

// Which groups of environment variables may be read. A variable that may not
// be read counts as unset, without an error.
struct EnvironmentPermissions {
    using Permission = config_value::Permission;

    // `XDG_CONFIG_HOME`.
    Permission xdg_variable = Permission::Allow;
    // `HOME`, and the password database when it is unset or empty.
    Permission home_lookup = Permission::Allow;
    Permission http_variables = Permission::Allow;
    Permission identity_variables = Permission::Allow;
    Permission object_variables = Permission::Allow;
    // `GIT_CONFIG_NOSYSTEM`, `GIT_CONFIG_SYSTEM`, `GIT_CONFIG_GLOBAL` and the
    // other `GIT_*` variables.
    Permission git_variables = Permission::Allow;
    Permission terminal_variables = Permission::Allow;

    friend bool operator==(const EnvironmentPermissions&, const EnvironmentPermissions&) = default;
};

inline bool allows(config_value::Permission permission) {
    return permission == config_value::Permission::Allow;
}

} // namespace zev::config
