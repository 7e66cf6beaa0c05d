#include "cli/open_repository.hpp"

#include "odb/handle/store_handle.hpp"
#include "repository/fsmonitor_settings.hpp"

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
    settings.own_worktree = repository.own_worktree;
    settings.current_dir = repository.options.current_dir;
    settings.lenient_config = cache.lenient_config;
    settings.home_permission = cache.environment_permissions.home_lookup;
    // A repository that is not fully trusted must not choose where the
    // endpoint lives.
    settings.socket_dir = repository::read_trusted_socket_dir(*cache.resolved);
    settings.core = repository::read_core_settings(cache);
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
