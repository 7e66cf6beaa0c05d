#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/repository_view.hpp"
#include "error/result.hpp"

namespace zev::cli {

// The opening services the command line chooses between, and the key tree.
struct RepositoryServices {
    // GIT_DIR is set: opens that Git directory (its worktree, else the one
    // GIT_WORK_TREE names); `fallback_dir` stands in should GIT_DIR be gone.
    // `require_trust` refuses a repository that is neither owned by the
    // current user nor accepted by `safe.directory`.
    std::function<Result<RepositoryView>(std::string_view fallback_dir, bool require_trust)>
        open_with_environment_overrides;
    // Searches upwards from `start` and opens what it finds.
    std::function<Result<RepositoryView>(std::string_view start,
                                         const std::vector<std::string>& ceilings,
                                         bool across_filesystems, bool require_trust)>
        discover;
    KeyServices keys;
};

// The program after process start: parses the arguments, opens the
// repository, derives the settings and runs the command. Prints the help on
// `out`, or the exit report on `err`; returns the exit status (0 or 1).
int command_line_main(std::span<const std::string> args, const RepositoryServices& services,
                      int out, int err);

} // namespace zev::cli
