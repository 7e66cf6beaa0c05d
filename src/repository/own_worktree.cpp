/*
 * Decides whether a worktree is the one a Git directory belongs to, by a rule chosen from
 * `own.kind`. Paths are joined onto `current_dir` before they are compared.
 */
#include "repository/own_worktree.hpp"

#include "discover/is_git.hpp"
#include "path/path_buffer.hpp"
#include "path/same_directory.hpp"

namespace zev::repository {

bool is_own_worktree(const OwnWorktree& own, const std::string& worktree,
                     const std::string& git_dir, const std::string& current_dir) {
    std::string candidate = path::join(current_dir, worktree);
    switch (own.kind) {
    case OwnWorktree::Kind::None:
        return true;
    case OwnWorktree::Kind::Directory:
        return path::same_directory(candidate, path::join(current_dir, own.path));
    case OwnWorktree::Kind::NamedByDotGitFile: {
        // Only a regular ".git" file is read; a ".git" directory is another
        // repository.
        auto named = discover::read_dot_git_file(path::join(candidate, ".git"));
        // If no ".git" file could be read the answer is false. Otherwise the directory it names
        // must be this very Git directory.
        return named && path::same_directory(path::join(current_dir, *named),
                                             path::join(current_dir, git_dir));
    }
    }
    // Reached only for a value outside the enumeration.
    return false;
}

} // namespace zev::repository
