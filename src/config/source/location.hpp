#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/file/source.hpp"
#include "config/source/permissions.hpp"

namespace zev::config {

// Where the file of a user-wide or machine-wide source lies, from the
// process environment; none when the source is not permitted, switched off,
// or has no known place. Never fails: unreadable or malformed variables
// count as unset.
//
// - `GitInstallation`: none under a true `GIT_CONFIG_NOSYSTEM`; else
//   `installation_location`, else the installation file that Git reports
//   (or `GIT_CONFIG_SYSTEM` when that file is the system-scope one).
// - `System`: none under a true `GIT_CONFIG_NOSYSTEM`; else
//   `system_location`, `GIT_CONFIG_SYSTEM` or "/etc/gitconfig".
// - `Git`: `GIT_CONFIG_GLOBAL`, else "$XDG_CONFIG_HOME/git/config", else
//   "<home>/.config/git/config".
// - `User`: `GIT_CONFIG_GLOBAL`, else "<home>/.gitconfig".
// - Every other source: none (the repository's files are located by the
//   opening code).
//
// Empty `XDG_CONFIG_HOME` and `HOME` count as unset, so no global file is
// ever taken relative to the current directory.
std::optional<std::string> storage_location(Source source,
                                            std::optional<std::string_view> installation_location,
                                            std::optional<std::string_view> system_location,
                                            const ConfigPermissions& config,
                                            const EnvironmentPermissions& environment);

// The home directory configuration reads from: a non-empty `HOME`, else the
// password database's entry for the real user id; none when `home_lookup`
// forbids it or both are empty or missing.
std::optional<std::string> config_home_dir(const EnvironmentPermissions& environment);

} // namespace zev::config
