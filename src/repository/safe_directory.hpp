#pragma once

#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "config/file/file.hpp"
#include "config_value/path.hpp"
#include "error/result.hpp"

namespace zev::repository {

// What the `safe.directory` test needs: the values in order, and how "~",
// "~user" and "%(prefix)/" are expanded in them.
struct SafeDirectories {
    std::vector<std::string> values;
    config_value::interpolate::Context interpolation;
    std::string current_dir;
};

// Every `safe.directory` value of the system, global and user files, in
// order. Values the repository's own files or the environment give do not
// count: a repository cannot vouch for itself.
std::vector<std::string> safe_directory_values(const config::File& whole);

// Succeeds when the values accept `path`: "*" accepts every path, an empty
// value forgets everything before it, "<dir>/*" accepts paths below <dir>,
// any other value accepts that path. Otherwise "The git directory at ... is
// considered unsafe as it's not owned by the current user." (PermissionDenied).
Result<void> safe_directory_check(const SafeDirectories& safe, const std::string& path,
                                  std::source_location loc = std::source_location::current());

// The path a refusal of `safe_directory_check` names, found anywhere in
// `failure`'s chain: the one `safe.directory` compares, already canonical.
std::optional<std::string_view> refused_directory(const error::Error& failure);

// Gives the repository's own configuration sections (and the file) the trust
// the repository was given, so that the readers see them or not together.
void reassign_section_trust(config::File& whole, bool trusted);

} // namespace zev::repository
