#pragma once

#include <string>

namespace zev::repository {

// The worktree a Git directory belongs to by its own files, whatever the
// environment or the current directory name: the daemon of a Git directory
// serves no other, since Git takes its answers for this one.
struct OwnWorktree {
    enum class Kind {
        // A bare repository belongs to none: it serves the worktree it is
        // given.
        None,
        // `path`: `core.worktree`, the parent of a ".git" directory, or the
        // worktree a linked worktree's "gitdir" file names.
        Directory,
        // A Git directory that names none (`--separate-git-dir`): a
        // directory whose ".git" file names it.
        NamedByDotGitFile,
    };
    Kind kind = Kind::None;
    // For `Directory`; relative paths are taken from the current directory
    // the repository was opened in.
    std::string path;
};

// Whether `worktree` is the Git directory's own, compared as directories
// (symbolic links resolved). Relative paths are taken from `current_dir`.
bool is_own_worktree(const OwnWorktree& own, const std::string& worktree,
                     const std::string& git_dir, const std::string& current_dir);

} // namespace zev::repository
