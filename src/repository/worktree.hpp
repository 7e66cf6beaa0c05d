#pragma once

#include <optional>
#include <string>

#include "config/file/file.hpp"
#include "error/result.hpp"

namespace zev::repository {

struct WorktreeInputs {
    std::string git_dir;
    // The worktree the caller found, if any.
    std::optional<std::string> given;
    // `core.bare` of the repository's own configuration.
    std::optional<bool> bare;
    std::string current_dir;
    config::SectionFilter filter;
    bool lenient = false;
};

struct WorktreeDecision {
    std::optional<std::string> worktree;
    // `core.bare`, cleared when the environment named the worktree.
    std::optional<bool> bare;
};

// The worktree: `core.worktree` of the repository (when it is not bare), else
// the given one, else the parent of a Git directory named ".git".
Result<WorktreeDecision> determine_worktree(const config::File& config,
                                            const WorktreeInputs& inputs);

} // namespace zev::repository
