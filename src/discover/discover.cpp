/*
 * Prepares the settings of a repository search and turns its result into the directories, kind,
 * trust and current directory that opening needs. The environment is read only in
 * options_from_environment; discover works from the options it is given, so callers can change
 * them in between.
 */
#include "discover/discover.hpp"

#include "config_value/boolean.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/result.hpp"
#include "utils/env.hpp"
#include "utils/file_io.hpp"

namespace zev::discover {

UpwardsOptions options_from_environment() {
    UpwardsOptions options;
    if (auto ceilings = utils::env_var("GIT_CEILING_DIRECTORIES")) {
        options.ceilings = upwards::ceilings_from_env(*ceilings);
    }
    if (auto across = utils::env_var("GIT_DISCOVERY_ACROSS_FILESYSTEM")) {
        // A value that does not parse is dropped without an error and the default stays.
        if (auto parsed = config_value::Boolean::try_from(*across)) {
            options.across_filesystems = parsed->value;
        }
    }
    return options;
}

Result<Discovered> discover(std::string_view start, const UpwardsOptions& options) {
    auto found = upwards::search(start, options);
    if (!found) {
        return take_error(found);
    }
    auto [git_dir, worktree] = found->path.split_dirs();

    std::string cwd;
    // A current directory given in the options wins, and the process is asked only without one.
    // Failing to get it fails the whole discovery, even though the search has already succeeded.
    if (options.current_dir) {
        cwd = *options.current_dir;
    } else {
        auto process_dir = utils::current_dir();
        if (!process_dir) {
            return std::unexpected(
                error::raise_over(error::Message("Could not obtain the current working directory"),
                                  std::move(process_dir.error())));
        }
        cwd = std::move(*process_dir);
    }
    return Discovered{std::move(git_dir), std::move(worktree), std::move(found->kind), found->trust,
                      std::move(cwd)};
}

} // namespace zev::discover
