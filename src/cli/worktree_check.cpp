/*
 * Decides whether the daemon may serve a worktree and whether the hook may answer for it, refusing
 * with a conflict-class error otherwise. Both checks share one ownership test and one explanation
 * of why it failed. They differ in the rest: serving adds advice on how to proceed, while the hook
 * also demands that it runs at the top of the worktree.
 */
#include "cli/worktree_check.hpp"

#include <fmt/format.h>

#include "bstr/utf8.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "path/canonical.hpp"
#include "path/path_buffer.hpp"
#include "path/same_directory.hpp"
#include "repository/own_worktree.hpp"
#include "utils/env.hpp"

namespace zev::cli {

namespace {

using repository::OwnWorktree;

// Paths are raw bytes; the lossy conversion lets one that is not valid UTF-8 still appear in a
// message.
std::string text(const std::string& path) {
    return bstr::to_lossy_utf8(path);
}

// Why `server.worktree` is not the Git directory's own.
std::string not_own_reason(const RepositorySettings& repository,
                           const server::ServerSettings& server) {
    const OwnWorktree& own = repository.own_worktree;
    if (own.kind == OwnWorktree::Kind::Directory) {
        // The path is canonicalized only for display, so when that fails the joined path is shown
        // and the refusal still goes out.
        std::string own_path = path::join(repository.current_dir.value_or(""), own.path);
        auto canonical = path::canonicalize(own_path);
        return fmt::format("the Git directory '{}' belongs to the worktree '{}'",
                           text(server.git_dir), text(canonical ? *canonical : own_path));
    }
    return fmt::format("it has no .git file naming the Git directory '{}'", text(server.git_dir));
}

bool is_own(const RepositorySettings& repository, const server::ServerSettings& server) {
    return repository::is_own_worktree(repository.own_worktree, server.worktree, server.git_dir,
                                       repository.current_dir.value_or(""));
}

// The default argument is evaluated at the call, so the error records the line of the check that
// refused, not this helper's.
std::unexpected<error::Error>
refused(std::string text, std::source_location location = std::source_location::current()) {
    return std::unexpected(error::make_error(
        error::Message(std::move(text)).with_class(error::ErrorClass::conflict()), location));
}

} // namespace

Result<void> check_served_worktree(const RepositorySettings& repository,
                                   const server::ServerSettings& server) {
    if (is_own(repository, server)) {
        return {};
    }
    // "there" points back to the worktree that the reason, placed before the advice in the
    // message, has just named. With GIT_WORK_TREE set it reads "run this there, or leave
    // GIT_WORK_TREE unset".
    std::string advice = repository.own_worktree.kind == OwnWorktree::Kind::NamedByDotGitFile
                             ? "run this in the worktree whose .git file names it"
                             : "run this there";
    if (utils::env_var("GIT_WORK_TREE")) {
        advice += ", or leave GIT_WORK_TREE unset";
    }
    if (repository.own_worktree.kind == OwnWorktree::Kind::NamedByDotGitFile) {
        // A Git directory kept apart from a worktree without a ".git" file
        // belongs to the worktree its configuration names.
        advice += ", or name its worktree in core.worktree";
    }
    return refused(fmt::format("refusing to serve '{}': {}; {}", text(server.worktree),
                               not_own_reason(repository, server), advice));
}

Result<void> check_hook_worktree(const RepositorySettings& repository,
                                 const server::ServerSettings& server) {
    const std::string current_dir = repository.current_dir.value_or("");
    // Location is tested before ownership, so a hook started in a subdirectory is refused even
    // when the worktree is the repository's own.
    if (!path::same_directory(current_dir, server.worktree)) {
        return refused(fmt::format(
            "not answering in '{}', which is not the top of the worktree '{}'; Git scans the "
            "worktree itself",
            text(current_dir), text(server.worktree)));
    }
    if (!is_own(repository, server)) {
        return refused(fmt::format("not answering for '{}': {}; Git scans the worktree itself",
                                   text(server.worktree), not_own_reason(repository, server)));
    }
    return {};
}

} // namespace zev::cli
