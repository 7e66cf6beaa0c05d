#pragma once

#include <optional>
#include <string>
#include <variant>

namespace zev::discover {

// A Git directory reached directly that is none of the other kinds; it may
// be bare.
struct PlainGitDir {
    friend bool operator==(const PlainGitDir&, const PlainGitDir&) = default;
};

// The ".git" entry of a worktree: a directory (no private Git directory), or
// a ".git" file naming a linked worktree's private Git directory.
struct WorktreeDotGit {
    std::optional<std::string> private_git_dir;
    friend bool operator==(const WorktreeDotGit&, const WorktreeDotGit&) = default;
};

// The private Git directory of a linked worktree, tested directly.
struct PrivateGitDir {
    std::string worktree;
    friend bool operator==(const PrivateGitDir&, const PrivateGitDir&) = default;
};

// A ".git" file naming a Git directory without "commondir" (a submodule's).
struct SubmoduleDotGit {
    std::string git_dir;
    friend bool operator==(const SubmoduleDotGit&, const SubmoduleDotGit&) = default;
};

// A submodule's Git directory below "modules" of a ".git" directory.
struct ModulesGitDir {
    friend bool operator==(const ModulesGitDir&, const ModulesGitDir&) = default;
};

using RepositoryKind =
    std::variant<PlainGitDir, WorktreeDotGit, PrivateGitDir, SubmoduleDotGit, ModulesGitDir>;

} // namespace zev::discover
