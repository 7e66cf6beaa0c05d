#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "discover/repository_kind.hpp"
#include "error/result.hpp"

namespace zev::discover {

// Whether `path` is a Git directory, or a ".git" file naming one, and of
// which kind. Relative paths are used as they are (from the process's
// current directory); nothing is written.
Result<RepositoryKind> is_git(const std::string& path);

// The same with the current directory supplied for the classification.
Result<RepositoryKind> is_git_with_cwd(const std::string& path, const std::string& current_dir);

// The test proper, given the file-type and permission word (`st_mode`) that
// the caller already holds for `path`.
Result<RepositoryKind> is_git_with_metadata(const std::string& path, mode_t mode,
                                            const std::string& current_dir);

// The Git directory that the ".git" file at `path` names, taken relative to
// the directory holding the file.
Result<std::string> read_dot_git_file(const std::string& path);

// False when `dir` has an "index" entry or is named ".git".
bool is_bare_candidate(const std::string& dir);

enum class GitDirLocation : std::uint8_t { DotGit, UnderModules, UnderWorktrees };

// Where `path` sits relative to its nearest ".git" component.
std::optional<GitDirLocation> git_dir_location(std::string_view path);

} // namespace zev::discover
