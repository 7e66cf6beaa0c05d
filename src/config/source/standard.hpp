#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/file/file.hpp"
#include "config/source/options.hpp"
#include "config/source/permissions.hpp"
#include "config_value/path.hpp"
#include "error/result.hpp"

// The entry point for building a repository's configuration. The opening
// code, in order:
//   1. `load_config("<common dir>/config", buffer, Source::Local, trust, ...)`
//      and, when the repository asks for it, appends
//      `load_config("<git dir>/config.worktree", ..., Source::Worktree, ...)`;
//   2. `load_standard_sources(options, <that file>, buffer, paths)`, with the
//      Git directory and the branch HEAD points to in `options`;
//   3. appends its own path-less sources (the `GIT_CONFIG_COUNT` pairs, whose
//      includes it resolves with `resolve_includes` and
//      `options.init_options()`, overrides, environment sections).
// Lookups then see every section with its `file::Metadata` (path, source,
// include level, trust), for section filters by trust.
namespace zev::config {

// What decides which standard files are read and how their includes are
// followed.
struct StandardSourcesOptions {
    // Which sources take part and whether includes are followed.
    ConfigPermissions config;
    // Which environment variables may be read.
    EnvironmentPermissions environment;
    // Replace the located installation and system files when given.
    std::optional<std::string> installation_location;
    std::optional<std::string> system_location;
    // The repository's Git directory, for `gitdir:` conditions.
    std::optional<std::string> git_dir;
    // The full name of the branch HEAD points to, for `onbranch:`.
    std::optional<std::string> current_branch;
    // What "~", "~user" and "%(prefix)/" mean in include paths; none means
    // `standard_interpolation_context(environment)`.
    std::optional<config_value::interpolate::Context> interpolation;
    // Parse without comments and white space.
    bool lossy = false;
    // Unreadable files count as missing or empty.
    bool lenient = false;

    // The settings for following includes over the whole configuration:
    // the follow setting with the Git directory, branch and interpolation
    // above when `config.includes` is on, else the no-follow setting. Also
    // right for resolving the includes of later, path-less sources (the
    // `GIT_CONFIG_COUNT` pairs).
    init::Options init_options() const;
};

// The start of a repository's whole configuration, in the order in which
// later settings override earlier ones: the installation, system and
// global files (`GitInstallation`, `System`, `Git`, `User`, located by
// `storage_location`, loaded by `from_paths`, trust Full), then the
// `repository` file when given (usually "config", with "config.worktree"
// appended, from `load_config`, with the repository's trust), then every
// include of all of them followed once over the whole, so that
// "hasconfig:remote.*.url:" sees the remotes of every file. Every section
// keeps the metadata of its file; included ones that of the section naming
// them, one level deeper. With a repository file, the result's own
// metadata is the repository file's. `path_list` receives every located
// file path and every include candidate.
Result<File> load_standard_sources(const StandardSourcesOptions& options,
                                   std::optional<File> repository, std::string& buffer,
                                   std::vector<std::string>& path_list);

} // namespace zev::config
