#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zev::config {

// Where the Git installation keeps its own configuration file.
struct InstallConfigPaths {
    std::optional<std::string> installation;
    // The installation file is the system-scope file itself.
    bool installation_is_system = false;

    friend bool operator==(const InstallConfigPaths&, const InstallConfigPaths&) = default;
};

// Searched on first use, once per process; never fails: a missing or broken
// Git means no installation configuration.
const InstallConfigPaths& install_config_path();

// The search itself, uncached, from the process's current PATH.
InstallConfigPaths find_install_config_paths();

// Git's NUL-separated listing of scope, origin and name records: the first
// record whose origin is a file.
InstallConfigPaths parse_scoped_config_listing(std::string_view output);

// The same listing without scopes, from Gits that do not know them: only a
// first origin that is a file counts.
InstallConfigPaths parse_unscoped_config_listing(std::string_view output);

} // namespace zev::config
