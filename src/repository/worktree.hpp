#pragma once

#include <optional>
#include <string>

#include "config/file/file.hpp"
#include "error/result.hpp"
#include "repository/own_worktree.hpp"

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
    // The current directory is the worktree when nothing else names one and
    // the repository is not bare.
    bool current_dir_unless_bare = false;
};

struct WorktreeDecision {
    std::optional<std::string> worktree;
    // `core.bare`, cleared when the environment named the worktree.
    std::optional<bool> bare;
};

// The worktree: `core.worktree` of the repository (when it is not bare), else
// the given one, else the parent of a Git directory named ".git", else, when
// asked and the repository is not bare, the current directory. A repository
// that stays bare (the environment names no worktree) has none.
Result<WorktreeDecision> determine_worktree(const config::File& config,
                                            const WorktreeInputs& inputs);

// The worktree the Git directory's own files name: the environment and the
// given worktree do not count. `linked` reads the "gitdir" file of a linked
// worktree's private Git directory.
OwnWorktree own_worktree(const config::File& config, const WorktreeInputs& inputs, bool linked);

} // namespace zev::repository
