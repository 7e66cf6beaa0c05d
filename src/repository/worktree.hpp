#pragma once

#include <optional>
#include <string>

#include "config/file/file.hpp"
#include "error/result.hpp"

namespace zev::repository {

// Whether a section may speak for the repository at `git_dir`: the filter
// admits it, and it comes from the environment or from a file inside the
// Git directory.
bool section_in_git_dir(const config::file::Metadata& meta, const std::string& git_dir,
                        const std::string& current_dir, const config::SectionFilter& filter);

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
