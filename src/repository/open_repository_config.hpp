#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/file/file.hpp"
#include "error/result.hpp"
#include "repository/core_values.hpp"
#include "repository/open_options.hpp"
#include "repository/thread_safe_repository.hpp"

// The first stage of the opening: the common directory and the repository's
// own configuration, read before anything else is assembled.
namespace zev::repository {

// Where the repository lies, spelled as every later stage of the opening
// uses it: precomposed when the repository asks for it.
struct RepositoryLocation {
    std::string git_dir;
    std::optional<std::string> common_dir;
    // The worktree the caller found, if any.
    std::optional<std::string> given_worktree;
    std::string current_dir;
};

// The repository's own configuration: "config" of the common directory, and
// "config.worktree" of the private Git directory when the repository asks
// for it, with the settings read before anything else.
struct RepositoryConfig {
    config::File file;
    std::optional<bool> bare;
    // `core.logAllRefUpdates` as the repository's own files set it; it only
    // seeds the reference store, the whole configuration settles it.
    std::optional<ReflogMode> reflog;
    Cache cache;
};

struct FirstStage {
    RepositoryLocation location;
    RepositoryConfig config;
    // The read buffer every configuration file shares, and the
    // configuration file locations considered so far.
    std::string buffer;
    std::vector<std::string> paths;
};

// The common directory ("commondir" of `git_dir` unless the caller gave
// one) and the repository's own configuration. A failure of that
// configuration comes back as "Repository configuration could not be
// loaded".
Result<FirstStage> read_repository_config(std::string git_dir, std::optional<std::string> worktree,
                                          std::optional<std::string> common_dir,
                                          const OpenOptions& options);

} // namespace zev::repository
