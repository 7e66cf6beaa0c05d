#include "discover/discover.hpp"
#include "discover/is_git.hpp"
#include "discover/repository_path.hpp"
#include "discover/trust.hpp"
#include "discover/upwards.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/result.hpp"
#include "repository/open_error.hpp"
#include "repository/thread_safe_repository.hpp"
#include "trace/span.hpp"
#include "utils/env.hpp"
#include "utils/file_io.hpp"

namespace zev::repository {

Result<ThreadSafeRepository>
ThreadSafeRepository::discover(std::string_view start, const std::vector<std::string>& ceilings,
                               bool across_filesystems, bool bail_if_untrusted) {
    trace::Span span("ThreadSafeRepository::discover()", "zev::discover");
    discover::UpwardsOptions search;
    search.ceilings = ceilings;
    search.across_filesystems = across_filesystems;
    auto found = discover::discover(start, search);
    if (!found) {
        return take_error(found);
    }
    OpenOptions options = OpenOptions::for_command_line(found->trust, std::move(found->current_dir),
                                                        bail_if_untrusted);
    return open_from_paths(std::move(found->git_dir), std::move(found->worktree),
                           std::move(options));
}

Result<ThreadSafeRepository>
ThreadSafeRepository::open_with_environment_overrides(std::string_view fallback_dir,
                                                      bool bail_if_untrusted) {
    trace::Span span("ThreadSafeRepository::open_with_environment_overrides()",
                     "zev::open::repository");
    std::optional<std::string> work_tree = utils::env_var("GIT_WORK_TREE");
    std::string dir = utils::env_var("GIT_DIR").value_or(std::string(fallback_dir));

    auto kind = discover::is_git(dir);
    if (!kind) {
        return std::unexpected(not_a_repository(std::move(kind.error()), dir));
    }
    auto current_dir = utils::current_dir();
    if (!current_dir) {
        return std::unexpected(error::make_error(std::move(current_dir.error())));
    }
    auto owned = discover::trust::owned_by_current_user(dir);
    if (!owned) {
        return std::unexpected(error::make_error(std::move(owned.error())));
    }
    // A Git directory that the kernel reaches but that strict normalisation
    // cannot express (a "gitdir: /../x" file) is an error, not a stop.
    auto location = discover::upwards::require_resolvable(
        discover::RepositoryPath::from_git_dir_and_kind(dir, *kind, *current_dir), dir);
    if (!location) {
        return take_error(location);
    }
    auto [git_dir, implied_worktree] = location->split_dirs();
    // As in Git, GIT_WORK_TREE names the worktree whenever it is set, from the
    // current directory (Git runs a linked worktree's hook with an absolute
    // GIT_DIR and GIT_WORK_TREE="."). The value reaches the final worktree
    // through the configuration's environment section (`core.worktree`), like
    // every repository variable; the opening is handed it too, so that
    // `safe.directory` judges the worktree that will be served, not the Git
    // directory.
    std::optional<std::string> worktree = work_tree ? std::move(work_tree) : implied_worktree;
    // A Git directory that implies no worktree, with GIT_WORK_TREE unset, is
    // what Git hands the hook of a worktree whose ".git" file names a Git
    // directory elsewhere (`--separate-git-dir`): the worktree is then
    // `core.worktree`, else, unless the repository is bare, the current
    // directory, as in Git.
    const bool worktree_is_current_dir = !worktree;

    auto trust = discover::trust::for_repository_paths(
        git_dir, worktree, *current_dir,
        discover::trust::AskedPath{dir, *owned ? config_value::Trust::Full
                                               : config_value::Trust::Reduced});
    if (!trust) {
        return take_error(trust);
    }
    OpenOptions options = OpenOptions::for_command_line(*trust, *current_dir, bail_if_untrusted);
    options.worktree_is_current_dir = worktree_is_current_dir;
    return open_from_paths(std::move(git_dir), std::move(worktree), std::move(options));
}

} // namespace zev::repository
