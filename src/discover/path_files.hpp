#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "error/io_error.hpp"

// The small files of a Git directory: ".git" files, "commondir", "gitdir".
namespace zev::discover::path {

inline constexpr std::size_t kMaxSmallFileBytes = 65536;

// The whole content of a regular file of at most `kMaxSmallFileBytes`. Other
// file types are refused before they are opened, so a FIFO or a device never
// blocks the caller.
error::IoResult<std::string> read_file_bounded(const std::string& path);

// A file that holds one path: its content without trailing white space.
// Absent when the file does not exist; an empty value is an error.
error::IoResult<std::optional<std::string>> read_path_file(const std::string& path);

struct WorktreeGitdir {
    std::string worktree;
    std::string commondir;
};

// The worktree that a linked worktree's private Git directory `dir` names in
// its "gitdir" file, with `commondir` handed back; absent when that file is
// missing or cannot be read.
std::optional<WorktreeGitdir> read_worktree_gitdir(const std::string& dir, std::string commondir);

// `path` without its last component when that is exactly ".git".
std::string without_dot_git(std::string path);

} // namespace zev::discover::path
