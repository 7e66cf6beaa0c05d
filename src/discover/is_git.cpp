/*
 * Decides whether a path is a Git directory, or a ".git" file pointing to one, and of which kind.
 * The entry points gather the file mode and the current directory and end in is_git_with_metadata,
 * which does the testing. It settles the Git directory, checks HEAD there, looks for a separate
 * common directory through "commondir", and then requires "objects" and "refs" in the common
 * directory. The kind comes from the files read where they settle it, and otherwise from the
 * path's name and place.
 */
#include "discover/is_git.hpp"

#include <vector>

#include <sys/stat.h>

#include <fmt/format.h>

#include "bstr/utf8.hpp"
#include "discover/head.hpp"
#include "discover/metadata.hpp"
#include "discover/parse.hpp"
#include "discover/path_files.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/result.hpp"
#include "path/components.hpp"
#include "path/convert.hpp"
#include "path/path_buffer.hpp"
#include "path/realpath.hpp"
#include "utils/file_io.hpp"

namespace zev::discover {

namespace {

using error::ErrorClass;
using error::Message;
using zev::path::ComponentKind;

bool is_named(const std::optional<zev::path::Component>& component, std::string_view name) {
    return component && component->kind == ComponentKind::Name && component->text == name;
}

// The text after the last '.' of a file name; none for names without one,
// for a leading '.' that is the only one, and for "..".
std::optional<std::string_view> extension(std::string_view path) {
    auto last = zev::path::last_component(path);
    if (!last || last->kind != ComponentKind::Name) {
        return std::nullopt;
    }
    std::size_t dot = last->text.rfind('.');
    // The only dot of ".git" is at position 0, so it has no extension and does not pass the "git"
    // test in classify_directory; "project.git" yields "git".
    if (dot == std::string_view::npos || dot == 0) {
        return std::nullopt;
    }
    return last->text.substr(dot + 1);
}

// The tested path in the form its classification looks at.
std::string conformed_path(const std::string& path, const std::string& current_dir) {
    // "." carries no name to classify by, so it is resolved to the real directory. If resolving or
    // normalising fails, the path is classified as it was given.
    if (zev::path::components_equal(path, ".")) {
        auto real = zev::path::realpath(path, current_dir);
        return real ? std::move(*real) : path;
    }
    auto normalized = zev::path::normalize_components(path, current_dir, false);
    return normalized ? std::move(*normalized).into_string() : path;
}

RepositoryKind classify_directory(const std::string& path, const std::string& current_dir) {
    std::string conformed = conformed_path(path, current_dir);
    // The order matters: a directory at ".git/modules/sub" without an "index" entry returns
    // PlainGitDir here and never reaches the "modules" test, while the same directory with an
    // "index" goes on to become ModulesGitDir.
    if (is_bare_candidate(conformed) || extension(conformed) == "git") {
        return PlainGitDir{};
    }
    if (git_dir_location(conformed) == GitDirLocation::UnderModules) {
        return ModulesGitDir{};
    }
    if (is_named(zev::path::last_component(conformed), ".git")) {
        return WorktreeDotGit{};
    }
    return PlainGitDir{};
}

// The file type of the candidate, its failure named as the candidate's.
Result<mode_t> path_mode(const std::string& path) {
    auto st = metadata(path);
    if (!st) {
        return std::unexpected(
            error::raise_over(Message(fmt::format("Could not retrieve metadata of \"{}\"",
                                                  bstr::to_lossy_utf8(path))),
                              std::move(st.error())));
    }
    return st->st_mode;
}

} // namespace

Result<RepositoryKind> is_git(const std::string& path) {
    auto mode = path_mode(path);
    if (!mode) {
        return take_error(mode);
    }
    auto cwd = utils::current_dir();
    if (!cwd) {
        return std::unexpected(error::raise_over(
            Message("Could not obtain current directory for resolving the \".\" repository path"),
            std::move(cwd.error())));
    }
    return is_git_with_metadata(path, *mode, *cwd);
}

Result<RepositoryKind> is_git_with_cwd(const std::string& path, const std::string& current_dir) {
    auto mode = path_mode(path);
    if (!mode) {
        return take_error(mode);
    }
    return is_git_with_metadata(path, *mode, current_dir);
}

Result<RepositoryKind> is_git_with_metadata(const std::string& path, mode_t mode,
                                            const std::string& current_dir) {
    // Whatever is not a regular file is treated as a directory; if it is none, the HEAD test below
    // fails.
    const bool dot_git_file = S_ISREG(mode);
    std::string git_dir;
    if (dot_git_file) {
        auto named = read_dot_git_file(path);
        if (!named) {
            return take_error(named);
        }
        git_dir = std::move(*named);
    } else {
        git_dir = path;
    }

    // Tested before the reference lookup so that a missing HEAD is reported with the not-found
    // class and its own message.
    if (!exists(zev::path::join(git_dir, "HEAD"))) {
        return std::unexpected(error::make_error(
            Message("Missing HEAD at \".git/HEAD\"").with_class(ErrorClass::not_found())));
    }
    if (auto head = check_head_reference(git_dir); !head) {
        return take_error(head);
    }

    std::optional<RepositoryKind> kind;
    // Stays the Git directory itself unless "commondir" redirects it. For ".git/worktrees/w" with
    // "../.." in that file, "objects" and "refs" are looked for in ".git", while HEAD was checked
    // in the private directory.
    std::string common_dir = git_dir;
    std::string commondir_file = zev::path::join(git_dir, "commondir");
    auto commondir = path::read_path_file(commondir_file);
    if (dot_git_file) {
        // For a ".git" file the three outcomes differ: an unreadable or empty "commondir" is an
        // error, a present one means a linked worktree, and an absent one a submodule. For a
        // directory, a failed read is ignored.
        if (!commondir) {
            return std::unexpected(error::raise_over(
                Message(fmt::format("The worktree's private repo's commondir file at \"{}\" is "
                                    "missing or could not be read",
                                    bstr::to_lossy_utf8(commondir_file))),
                std::move(commondir.error())));
        }
        if (*commondir) {
            common_dir = zev::path::join(git_dir, **commondir);
            kind = WorktreeDotGit{git_dir};
        } else {
            kind = SubmoduleDotGit{git_dir};
        }
    } else if (commondir && *commondir) {
        // Without a readable "gitdir" file the directory does not count as a linked worktree's:
        // the kind stays open and the common directory unchanged, so "objects" and "refs" must
        // then be in the directory itself.
        if (auto linked = path::read_worktree_gitdir(git_dir, std::move(**commondir))) {
            common_dir = zev::path::join(git_dir, linked->commondir);
            kind = PrivateGitDir{std::move(linked->worktree)};
        }
    }

    std::string objects = zev::path::join(common_dir, "objects");
    if (!is_directory(objects)) {
        return std::unexpected(
            error::make_error(Message(fmt::format("Expected an objects directory at \"{}\"",
                                                  bstr::to_lossy_utf8(objects)))
                                  .with_class(ErrorClass::not_found())));
    }
    std::string refs = zev::path::join(common_dir, "refs");
    if (!is_directory(refs)) {
        return std::unexpected(error::make_error(
            Message(fmt::format("Expected a refs directory at \"{}\"", bstr::to_lossy_utf8(refs)))
                .with_class(ErrorClass::not_found())));
    }

    // A ".git" file has its kind by now, so only paths that are not regular files get classified
    // by name.
    if (kind) {
        return std::move(*kind);
    }
    return classify_directory(path, current_dir);
}

Result<std::string> read_dot_git_file(const std::string& path) {
    auto content = path::read_file_bounded(path);
    if (!content) {
        return std::unexpected(error::Error::from_io_error(std::move(content.error())));
    }
    auto named = parse_dot_git_file(*content);
    if (!named) {
        return take_error(named);
    }
    // A path without a parent leaves the named path as it is.
    auto parent = zev::path::parent(path);
    return parent ? zev::path::join(*parent, *named) : std::move(*named);
}

bool is_bare_candidate(const std::string& dir) {
    // Git keeps an index for a checked-out worktree, so having one speaks against a bare
    // repository.
    if (exists(zev::path::join(dir, "index"))) {
        return false;
    }
    return !is_named(zev::path::last_component(dir), ".git");
}

std::optional<GitDirLocation> git_dir_location(std::string_view path) {
    std::vector<zev::path::Component> components = zev::path::split_components(path);
    if (components.empty()) {
        return std::nullopt;
    }
    auto is_dot_git = [](const zev::path::Component& c) {
        return c.kind == ComponentKind::Name && c.text == ".git";
    };
    if (is_dot_git(components.back())) {
        return GitDirLocation::DotGit;
    }
    std::optional<std::string_view> remembered;
    // Walks backwards from the component before the last, keeping the latest one seen, so at the
    // break `remembered` is the component just below the nearest ".git". For "/r/.git/modules/a/b"
    // it holds "a", then "modules", and the result is UnderModules. The empty check above keeps
    // `size() - 1` from wrapping.
    for (std::size_t i = components.size() - 1; i-- > 0;) {
        if (is_dot_git(components[i])) {
            break;
        }
        remembered = components[i].text;
    }
    if (remembered == "modules") {
        return GitDirLocation::UnderModules;
    }
    if (remembered == "worktrees") {
        return GitDirLocation::UnderWorktrees;
    }
    return std::nullopt;
}

} // namespace zev::discover
