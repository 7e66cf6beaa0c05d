/*
 * Turns a found path and its repository kind into a location, and a location into a pair of Git
 * directory and optional worktree. The kind decides what the found path means: for a ".git" entry
 * it leads to the worktree, while for a linked worktree's private directory it is the Git
 * directory itself. A normalisation that is needed but fails gives no location at all.
 */
#include "discover/repository_path.hpp"

#include "discover/path_files.hpp"
#include "path/components.hpp"
#include "path/convert.hpp"
#include "path/path_buffer.hpp"

namespace zev::discover {

namespace {

// Merges several lambdas into one visitor. Overload resolution prefers the lambda written for the
// held type, and a generic `const auto&` one takes the types that have none.
template <class... Fs> struct Overloaded : Fs... { using Fs::operator()...; };

std::optional<std::string> strictly_normalized(const std::string& path,
                                               std::string_view current_dir) {
    auto normalized = zev::path::normalize_components(path, current_dir, false);
    if (!normalized) {
        return std::nullopt;
    }
    return std::move(*normalized).into_string();
}

} // namespace

std::optional<RepositoryPath> RepositoryPath::from_git_dir_and_kind(const std::string& found,
                                                                    const RepositoryKind& kind,
                                                                    std::string_view current_dir) {
    std::string conformed = found;
    auto last = zev::path::last_component(found);
    // Only a trailing ".." has to be resolved first. Dropping the last component of "/r/x/.." as
    // text would lead to "/r/x", although the path means "/r".
    if (last && last->kind == zev::path::ComponentKind::ParentDir) {
        auto normalized = strictly_normalized(found, current_dir);
        if (!normalized) {
            return std::nullopt;
        }
        conformed = std::move(*normalized);
    }
    return std::visit(Overloaded{
                          [&](const PrivateGitDir& k) -> std::optional<RepositoryPath> {
                              // The worktree comes from the "gitdir" file, and `found` is kept in
                              // its original spelling as the Git directory.
                              return RepositoryPath{SeparateGitDir{k.worktree, found}};
                          },
                          [&](const SubmoduleDotGit& k) -> std::optional<RepositoryPath> {
                              // The directory named by a ".git" file is often relative with ".."
                              // parts, such as "../.git/modules/sub", so it is normalised before
                              // it is stored.
                              auto git_dir = strictly_normalized(k.git_dir, current_dir);
                              if (!git_dir) {
                                  return std::nullopt;
                              }
                              return RepositoryPath{SeparateGitDir{path::without_dot_git(conformed),
                                                                   std::move(*git_dir)}};
                          },
                          [&](const WorktreeDotGit& k) -> std::optional<RepositoryPath> {
                              if (k.private_git_dir) {
                                  return RepositoryPath{SeparateGitDir{
                                      path::without_dot_git(conformed), *k.private_git_dir}};
                              }
                              // "/r/.git" gives the worktree "/r". A bare ".git" leaves an empty
                              // string, so the current directory is written as "." instead.
                              std::string worktree = conformed;
                              zev::path::pop(worktree);
                              if (worktree.empty()) {
                                  worktree = ".";
                              }
                              return RepositoryPath{DotGitWorktree{std::move(worktree)}};
                          },
                          [&](const auto&) -> std::optional<RepositoryPath> {
                              // Reached for PlainGitDir and ModulesGitDir, neither of which
                              // carries a worktree.
                              return RepositoryPath{GitDirOnly{found}};
                          },
                      },
                      kind);
}

std::pair<std::string, std::optional<std::string>> RepositoryPath::split_dirs() const {
    return std::visit(
        Overloaded{
            [](const SeparateGitDir& l) -> std::pair<std::string, std::optional<std::string>> {
                return {l.git_dir, l.worktree};
            },
            [](const DotGitWorktree& l) -> std::pair<std::string, std::optional<std::string>> {
                // This location stores the worktree alone, so the Git directory is rebuilt by
                // adding ".git".
                return {zev::path::join(l.worktree, ".git"), l.worktree};
            },
            [](const GitDirOnly& l) -> std::pair<std::string, std::optional<std::string>> {
                return {l.git_dir, std::nullopt};
            },
        },
        location);
}

} // namespace zev::discover
