#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/source/permissions.hpp"
#include "config_value/path.hpp"

namespace zev::config {

namespace includes {

// How `include` and `includeIf` sections are followed.
struct Options {
    // The repository's Git directory, matched by `gitdir:` and `gitdir/i:`.
    std::optional<std::string> git_dir;
    // The full name of the reference HEAD points to ("refs/heads/main"),
    // matched by `onbranch:`; none when HEAD is detached or unknown.
    std::optional<std::string> current_branch;
    // What "~", "~user" and "%(prefix)/" in include paths stand for.
    config_value::interpolate::Context interpolation;
    // The include depth at which following stops.
    std::uint8_t max_depth = 0;
    // Reaching `max_depth` is an error rather than a silent stop.
    bool error_at_max_depth = false;
    // Every interpolation failure of an include path is an error; without
    // it only invalid input is (a missing home directory skips the path).
    bool error_on_interpolation_failure = false;
    // A relative include path (or a "./" `gitdir:` pattern) in a file
    // without a path is an error rather than skipped.
    bool error_without_config_path = false;

    // Followed to depth 10, an error beyond; used for the whole
    // configuration when includes are permitted.
    static Options follow(std::optional<std::string> git_dir,
                          std::optional<std::string> current_branch,
                          config_value::interpolate::Context interpolation);
    // Nothing followed; only the lookup of named users' home directories
    // is kept. Used while single files are built.
    static Options no_follow();
};

} // namespace includes

namespace init {

// How a `File` is built from bytes.
struct Options {
    includes::Options includes = includes::Options::no_follow();
    // Drop comments, white space and line ends while parsing.
    bool lossy = false;
    // A file that exists but cannot be read counts as missing or empty.
    bool lenient = false;
};

} // namespace init

// The interpolation context for include paths of this process: the
// executable's directory for "%(prefix)/", `config_home_dir` for "~" and the
// password database for "~user".
config_value::interpolate::Context
standard_interpolation_context(const EnvironmentPermissions& environment);

// Sees every candidate include path, whether or not a file is there.
using IncludePathObserver = std::function<void(std::string_view path)>;

} // namespace zev::config
