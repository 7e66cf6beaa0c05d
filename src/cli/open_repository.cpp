#include "cli/open_repository.hpp"

#include "config/parse/body.hpp"
#include "config_value/boolean.hpp"
#include "error/panic.hpp"
#include "odb/handle/store_handle.hpp"
#include "repository/fsmonitor_settings.hpp"
#include "repository/tree.hpp"

namespace zev::cli {

namespace {

using repository::ThreadSafeRepository;

// The cache sizes the configuration asked for at opening (the environment's
// ZEV_PACK_CACHE_MEMORY and ZEV_OBJECT_CACHE_MEMORY included).
odb::CacheSettings cache_settings(const repository::MemoryLimits& limits) {
    odb::CacheSettings settings;
    settings.pack_cache_bytes = limits.delta_base_cache_limit;
    settings.default_pack_cache_limit = limits.pack_cache_bytes;
    settings.object_cache_bytes = limits.object_cache_bytes;
    return settings;
}

// The newest `core.symlinks` the repository's filter admits must be a
// boolean unless the configuration is lenient; older values do not matter.
Result<void> check_core_symlinks(const repository::Cache& cache) {
    const config::File& config = *cache.resolved;
    auto ids = config.section_ids_by_name_and_subname("core", std::nullopt);
    if (!ids) {
        return {};
    }
    for (auto it = ids->rbegin(); it != ids->rend(); ++it) {
        const config::FileSection* section = config.section(*it);
        error::check_invariant(section != nullptr,
                               "a section id of a file names one of its sections");
        if (cache.section_filter && !cache.section_filter(section->meta())) {
            continue;
        }
        auto found =
            config::section::Body::value_implicit(section->events(), config.backing(), "symlinks");
        if (found.absent()) {
            continue;
        }
        if (found.present()) {
            auto parsed = config_value::Boolean::try_from(found.value);
            if (!parsed && !cache.lenient_config) {
                return std::unexpected(config::invalid_boolean(repository::tree::Core::symlinks,
                                                               std::move(parsed.error())));
            }
        }
        return {};
    }
    return {};
}

// The core booleans in the order a bad one is reported.
Result<CoreSettings> read_core_settings(const repository::Cache& cache) {
    using repository::tree::Core;
    const config::File& config = *cache.resolved;
    const bool lenient = cache.lenient_config;
    auto precompose = config.boolean_by_typed_key(Core::precompose_unicode, lenient, false);
    if (!precompose) {
        return take_error(precompose);
    }
    auto ignore_case = config.boolean_by_typed_key(Core::ignore_case, lenient, false);
    if (!ignore_case) {
        return take_error(ignore_case);
    }
    // Not used further, but a bad value fails every command as it does in Git.
    auto file_mode = config.boolean_by_typed_key(Core::file_mode, lenient, true);
    if (!file_mode) {
        return take_error(file_mode);
    }
    if (auto symlinks = check_core_symlinks(cache); !symlinks) {
        return take_error(symlinks);
    }
    return CoreSettings{*precompose, *ignore_case};
}

// `fsmonitor.startTimeout` and `fsmonitor.allowRemote` through the
// repository's section filter, or trusted sections only when it has none.
Result<StartupSettings> read_startup_settings(const repository::Cache& cache) {
    auto read = repository::read_fsmonitor_settings(*cache.resolved, cache.section_filter);
    if (!read) {
        return take_error(read);
    }
    return StartupSettings{static_cast<std::uint64_t>(read->start_timeout.count()),
                           read->allow_remote};
}

Result<ThreadSafeRepository> open(const OpenRequest& request) {
    if (request.from_environment) {
        return ThreadSafeRepository::open_with_environment_overrides(request.repo,
                                                                     request.require_trust);
    }
    return ThreadSafeRepository::discover(request.repo, request.ceilings,
                                          request.across_filesystems, request.require_trust);
}

} // namespace

RepositorySettings settings_of_repository(const ThreadSafeRepository& repository,
                                          bool startup_settings) {
    const repository::Cache& cache = repository.config;
    RepositorySettings settings;
    settings.git_dir = repository.git_dir;
    settings.common_dir = repository.common_dir;
    settings.worktree = repository.worktree;
    settings.current_dir = repository.options.current_dir;
    settings.lenient_config = cache.lenient_config;
    settings.home_permission = cache.environment_permissions.home_lookup;
    // A repository that is not fully trusted must not choose where the
    // endpoint lives.
    auto socket_dir = cache.resolved->raw_value_filter("fsmonitor", std::nullopt, "socketDir",
                                                       repository::trusted_sections_only);
    if (socket_dir) {
        settings.socket_dir = std::move(socket_dir->value);
    }
    settings.core = read_core_settings(cache);
    if (startup_settings) {
        settings.startup = read_startup_settings(cache);
    }
    return settings;
}

Result<RepositorySettings> open_repository_settings(const OpenRequest& request) {
    auto opened = open(request);
    if (!opened) {
        return take_error(opened);
    }
    // Opening equips the repository with its object-store handle; it lives
    // until the settings are read and is released before any command runs.
    auto objects =
        odb::StoreHandle::make(opened->objects, cache_settings(opened->config.memory_limits));
    return settings_of_repository(*opened, request.startup_settings);
}

} // namespace zev::cli
