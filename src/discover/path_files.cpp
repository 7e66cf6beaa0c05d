/*
 * Reads the small files of a Git directory that hold one path each, with a single bounded reader
 * underneath. read_path_file keeps a path, a missing file and a failure apart, and
 * read_worktree_gitdir folds the last two into none.
 */
#include "discover/path_files.hpp"

#include <fmt/format.h>

#include "bstr/utf8.hpp"
#include "discover/parse.hpp"
#include "error/result.hpp"
#include "path/components.hpp"
#include "path/path_buffer.hpp"
#include "utils/file_io.hpp"

namespace zev::discover::path {

namespace {

using error::IoError;
using error::IoErrorKind;

} // namespace

error::IoResult<std::string> read_file_bounded(const std::string& path) {
    return utils::read_regular_file(path, kMaxSmallFileBytes);
}

error::IoResult<std::optional<std::string>> read_path_file(const std::string& path) {
    auto content = read_file_bounded(path);
    if (!content) {
        // Only a missing file is an ordinary answer; other failures, such as denied permission,
        // stay errors.
        if (content.error().kind() == IoErrorKind::NotFound) {
            return std::nullopt;
        }
        return take_error(content);
    }
    std::string_view value = trim_end_whitespace(*content);
    if (value.empty()) {
        return std::unexpected(IoError::with_text(
            IoErrorKind::InvalidData,
            fmt::format("Refusing to read an empty path from \"{}\"", bstr::to_lossy_utf8(path))));
    }
    return std::string(value);
}

std::optional<WorktreeGitdir> read_worktree_gitdir(const std::string& dir, std::string commondir) {
    auto value = read_path_file(zev::path::join(dir, "gitdir"));
    if (!value || !*value) {
        return std::nullopt;
    }
    // A relative value is taken from `dir`. The file names the worktree's ".git" entry, so
    // "/w/.git" gives the worktree "/w".
    std::string worktree =
        zev::path::is_absolute(**value) ? std::move(**value) : zev::path::join(dir, **value);
    return WorktreeGitdir{without_dot_git(std::move(worktree)), std::move(commondir)};
}

std::string without_dot_git(std::string path) {
    auto last = zev::path::last_component(path);
    // The whole name must match: "/w/project.git" is returned unchanged.
    if (last && last->kind == zev::path::ComponentKind::Name && last->text == ".git") {
        zev::path::pop(path);
    }
    return path;
}

} // namespace zev::discover::path
