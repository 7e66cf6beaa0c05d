#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/file/file.hpp"
#include "config/source/permissions.hpp"
#include "error/result.hpp"
#include "hash/object_id.hpp"
#include "odb/store/shared_cell.hpp"
#include "odb/store/store.hpp"
#include "ref/store.hpp"
#include "repository/core_values.hpp"
#include "repository/open_options.hpp"
#include "repository/own_worktree.hpp"
#include "repository/typed_settings.hpp"

namespace zev::repository {

// The configuration of an opened repository.
struct Cache {
    // The whole configuration: global files, the repository's own, their
    // includes and the environment's pairs, later sources overriding earlier.
    std::shared_ptr<const config::File> resolved;
    // Every configuration file location considered, sorted, without
    // duplicates.
    std::vector<std::string> paths;
    // `core.bare`; cleared when the environment named the worktree.
    std::optional<bool> bare;
    bool lossy_config = false;
    bool lenient_config = false;
    // `OpenOptions::cache_switches` as the caller gave them.
    std::array<bool, 3> cache_switches{};
    config::EnvironmentPermissions environment_permissions;
    // The caller's filter, or `trusted_sections_only`.
    config::SectionFilter section_filter;

    // Typed settings, read while opening (see typed_settings.hpp).
    hash::HashKind hash_kind = hash::HashKind::Sha1;
    std::optional<RepositoryFormatVersion> format_version;
    std::optional<bool> relative_worktrees;
    bool worktree_config = false;
    bool precompose_unicode = false;
    std::optional<ReflogMode> reflog;
    // None: the default abbreviation.
    std::optional<std::size_t> abbreviation;
    // "refs/namespaces/<a>/..." when a namespace is set.
    std::optional<std::string> refs_namespace;
    bool ignore_case = false;
    bool multi_pack_index = true;
    std::optional<ObjectKindHint> disambiguate;
    MemoryLimits memory_limits;
    std::uint32_t compression_level = 1;
    SharedRepositoryMode shared_repository;
    bool protect_windows = false;
    // `morvanel.core.indexFile` as configured; none means "index" in the Git
    // directory.
    std::optional<std::string> index_file;
    // None when replacement objects are switched off.
    std::optional<std::string> replace_refs_prefix = "refs/replace/";
    // Only for reduced trust without `morvanel.objects.allocLimit`.
    std::optional<std::uint64_t> alloc_limit_if_reduced_trust;
};

// An opened repository. Immutable once opened, and safe to share between
// threads.
struct ThreadSafeRepository {
    Cache config;
    // The private Git directory, possibly relative to `options.current_dir`.
    std::string git_dir;
    // Absent when it is the Git directory itself.
    std::optional<std::string> common_dir;
    std::optional<std::string> worktree;
    // The worktree the Git directory's own files name, which may differ from
    // `worktree` when the environment or the current directory chose that.
    OwnWorktree own_worktree;
    // As given, with `trust` as the opening left it.
    OpenOptions options;
    // The references, with the namespace and settings of the configuration.
    std::optional<ref::RefStore> refs;
    // The index file, absolute.
    std::string index_path;
    // The object store; every handle shares it.
    std::shared_ptr<odb::Store> objects;
    // Three cells every copy of the repository shares, created empty when it
    // is opened; nothing fills or reads them yet.
    std::array<std::shared_ptr<odb::SharedCell<void>>, 3> shared_cells;

    // Opens the Git directory `git_dir` with the worktree the caller found.
    // A `common_dir` given here is used instead of the one "commondir" names.
    static Result<ThreadSafeRepository>
    open_from_paths(std::string git_dir, std::optional<std::string> worktree, OpenOptions options,
                    std::optional<std::string> common_dir = std::nullopt);

    // Searches upwards from `start` (ceilings are absolute, prepared by the
    // caller) and opens what it finds with the command line's options;
    // `bail_if_untrusted` refuses a repository that is not trusted.
    static Result<ThreadSafeRepository> discover(std::string_view start,
                                                 const std::vector<std::string>& ceilings,
                                                 bool across_filesystems,
                                                 bool bail_if_untrusted = false);

    // Opens the Git directory named by GIT_DIR (or `fallback_dir` when GIT_DIR
    // has gone) with the command line's options. GIT_WORK_TREE, when set,
    // names the worktree, taken from the current directory; otherwise the
    // worktree is the one the Git directory implies, else `core.worktree`,
    // else, unless the repository is bare, the current directory.
    static Result<ThreadSafeRepository>
    open_with_environment_overrides(std::string_view fallback_dir, bool bail_if_untrusted = false);
};

} // namespace zev::repository
