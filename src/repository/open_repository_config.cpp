/*
 * Finds the common directory, loads the repository's own configuration through it and hands both
 * on as the first stage. The shared "config" is loaded first, because its settings decide whether
 * "config.worktree" is appended to the same file object. One read buffer and one list of paths run
 * through these loads and end up in the result. Unicode composition of the location comes last,
 * since only the loaded configuration tells whether it is wanted; until then files are opened
 * under the spelling the caller gave.
 */
#include "repository/open_repository_config.hpp"

#include "config/source/load_config.hpp"
#include "discover/path_files.hpp"
#include "error/exn.hpp"
#include "error/panic.hpp"
#include "path/components.hpp"
#include "path/path_buffer.hpp"
#include "repository/open_error.hpp"
#include "repository/open_settings.hpp"
#include "repository/typed_settings.hpp"
#include "unicode/compose.hpp"

namespace zev::repository {

namespace {

const std::string& required_current_dir(const OpenOptions& options) {
    // A missing directory breaks a precondition, so it panics instead of returning an error the
    // caller could handle.
    if (!options.current_dir) {
        error::panic("BUG: current_dir must be set by caller");
    }
    return *options.current_dir;
}

Result<std::optional<std::string>> read_common_dir(const std::string& git_dir,
                                                   const OpenOptions& options) {
    // With `git_dir` "/r/.git/worktrees/w" and the content "../..", the join gives
    // "/r/.git/worktrees/w/../..". No value read means no separate common directory, and later
    // code falls back to `git_dir`.
    auto value = discover::path::read_path_file(path::join(git_dir, "commondir"));
    if (!value) {
        return std::unexpected(error::make_error(std::move(value.error())));
    }
    if (!*value) {
        return std::optional<std::string>();
    }
    std::string common_dir = path::join(git_dir, **value);
    const std::string& current_dir = required_current_dir(options);
    // The common directory is made absolute only when `git_dir` is, so a relative pair stays
    // relative to the same starting point.
    if (path::is_absolute(git_dir)) {
        auto absolute = make_absolute_with_captured_dir(common_dir, current_dir);
        if (!absolute) {
            return take_error(absolute);
        }
        common_dir = std::move(*absolute);
    }
    return std::optional<std::string>(std::move(common_dir));
}

Result<RepositoryConfig> load_repository_config(const std::string& git_dir,
                                                const std::optional<std::string>& common_dir,
                                                const OpenOptions& options, std::string& buffer,
                                                std::vector<std::string>& paths) {
    std::string config_path = path::join(common_dir.value_or(git_dir), "config");
    // The list takes its copy here, before the load moves the string away.
    paths.push_back(config_path);
    auto file = config::load_config(std::move(config_path), buffer, config::Source::Local,
                                    options.trust, options.lossy_config, options.lenient_config);
    if (!file) {
        return take_error(file);
    }
    auto bare = read_bare(*file, options.lenient_config);
    if (!bare) {
        return take_error(bare);
    }
    auto cache = read_first_stage(*file, options.lenient_config);
    if (!cache) {
        return take_error(cache);
    }
    // This flag comes from the shared file alone. The worktree file is looked up in `git_dir`, not
    // the common directory, so each linked worktree has its own.
    if (cache->worktree_config) {
        std::string worktree_path = path::join(git_dir, "config.worktree");
        paths.push_back(worktree_path);
        auto worktree =
            config::load_config(std::move(worktree_path), buffer, config::Source::Worktree,
                                options.trust, options.lossy_config, options.lenient_config);
        if (!worktree) {
            return take_error(worktree);
        }
        // Appending keeps one file object, so the reads below see both files. `read_first_stage`
        // is not run again: the format version, object format and extensions stay as the shared
        // file set them.
        if (auto appended = file->append(std::move(*worktree)); !appended) {
            return take_error(appended);
        }
        // As in Git, the worktree's own file may say the repository is bare
        // (or not) for this worktree alone.
        auto worktree_bare = read_bare(*file, options.lenient_config);
        if (!worktree_bare) {
            return take_error(worktree_bare);
        }
        bare = std::move(worktree_bare);
    }
    // This must follow the append, so that "config.worktree" can also set the key.
    auto precompose = read_precompose(*file, options.lenient_config);
    if (!precompose) {
        return take_error(precompose);
    }
    cache->precompose_unicode = *precompose;
    auto reflog = read_log_all_ref_updates(*file, options.lenient_config);
    if (!reflog) {
        return take_error(reflog);
    }
    return RepositoryConfig{std::move(*file), *bare, *reflog, std::move(*cache)};
}

void compose(std::string& path) {
    // When composition yields nothing, the path keeps its spelling.
    if (auto composed = unicode::compose_bytes_to_nfc(path)) {
        path = std::move(*composed);
    }
}

} // namespace

Result<FirstStage> read_repository_config(std::string git_dir, std::optional<std::string> worktree,
                                          std::optional<std::string> common_dir,
                                          const OpenOptions& options) {
    // A common directory given by the caller is used as it is, and "commondir" is not read.
    if (!common_dir) {
        auto read = read_common_dir(git_dir, options);
        if (!read) {
            return take_error(read);
        }
        common_dir = std::move(*read);
    }
    std::string buffer;
    buffer.reserve(512);
    std::vector<std::string> paths;
    auto config = load_repository_config(git_dir, common_dir, options, buffer, paths);
    if (!config) {
        return std::unexpected(configuration_not_loaded(std::move(config.error())));
    }
    // The paths are moved only now because the load above still needed them. The current directory
    // is required here even when there was no "commondir" to resolve.
    RepositoryLocation location{std::move(git_dir), std::move(common_dir), std::move(worktree),
                                required_current_dir(options)};
    // All four locations are composed together so that later stages work with one spelling. The
    // list in `paths` keeps the spelling under which the files were loaded.
    if (config->cache.precompose_unicode) {
        compose(location.git_dir);
        if (location.common_dir) {
            compose(*location.common_dir);
        }
        if (location.given_worktree) {
            compose(*location.given_worktree);
        }
        compose(location.current_dir);
    }
    return Result<FirstStage>(std::in_place, std::move(location), std::move(*config),
                              std::move(buffer), std::move(paths));
}

} // namespace zev::repository
