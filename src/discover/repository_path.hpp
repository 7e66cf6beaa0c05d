#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "discover/repository_kind.hpp"

namespace zev::discover {

// Where a found repository lives.
struct RepositoryPath {
    // A Git directory apart from its worktree (linked worktrees, submodules).
    struct SeparateGitDir {
        std::string worktree;
        std::string git_dir;
        friend bool operator==(const SeparateGitDir&, const SeparateGitDir&) = default;
    };
    // A worktree with its ".git" directory inside.
    struct DotGitWorktree {
        std::string worktree;
        friend bool operator==(const DotGitWorktree&, const DotGitWorktree&) = default;
    };
    // A Git directory without a known worktree.
    struct GitDirOnly {
        std::string git_dir;
        friend bool operator==(const GitDirOnly&, const GitDirOnly&) = default;
    };

    std::variant<SeparateGitDir, DotGitWorktree, GitDirOnly> location;

    // The location that the found path `found` of the given kind implies;
    // none when a path has a ".." that climbs above the root.
    static std::optional<RepositoryPath> from_git_dir_and_kind(const std::string& found,
                                                               const RepositoryKind& kind,
                                                               std::string_view current_dir);

    // The Git directory and the worktree, if any.
    std::pair<std::string, std::optional<std::string>> split_dirs() const;

    friend bool operator==(const RepositoryPath&, const RepositoryPath&) = default;
};

} // namespace zev::discover
