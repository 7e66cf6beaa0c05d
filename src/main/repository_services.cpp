/*
 * Connects the command line to the repository code through a table of callbacks and configuration
 * keys. Opening and discovery both end in view_or_error, which passes a failure on unchanged or
 * lets view_of take the opened repository apart into the view the command line works with. The
 * table is built once, on the first call of repository_services, and shared from then on.
 */
#include "main/repository_services.hpp"

#include "odb/handle/store_handle.hpp"
#include "repository/fsmonitor_settings.hpp"
#include "repository/thread_safe_repository.hpp"
#include "repository/tree.hpp"

namespace zev::main {

namespace {

using repository::ThreadSafeRepository;

// The cache sizes the configuration asked for at opening (the environment's
// ZEV_PACK_CACHE_MEMORY and ZEV_OBJECT_CACHE_MEMORY included).
odb::CacheSettings cache_settings(const repository::MemoryLimits& limits) {
    odb::CacheSettings settings;
    // The names do not pair up one to one: delta_base_cache_limit fills pack_cache_bytes, while
    // the limit named pack_cache_bytes fills default_pack_cache_limit. Check both structs before
    // renaming or reordering these.
    settings.pack_cache_bytes = limits.delta_base_cache_limit;
    settings.default_pack_cache_limit = limits.pack_cache_bytes;
    settings.object_cache_bytes = limits.object_cache_bytes;
    return settings;
}

// Consumes the repository: its parts are moved into the view, so nothing may read a moved member
// of `opened` afterwards. The cache limits are only read, which is why they can be used in the
// same call that moves the objects out.
cli::RepositoryView view_of(ThreadSafeRepository opened) {
    cli::RepositoryView view;
    // The repository instance's object-store handle lives as long as the
    // view, which the command line releases before dispatching.
    view.resources = std::make_shared<odb::StoreHandle>(odb::StoreHandle::make(
        std::move(opened.objects), cache_settings(opened.config.memory_limits)));
    view.git_dir = std::move(opened.git_dir);
    view.common_dir = std::move(opened.common_dir);
    view.worktree = std::move(opened.worktree);
    view.current_dir = std::move(opened.options.current_dir);
    view.config = std::move(opened.config.resolved);
    view.section_filter = std::move(opened.config.section_filter);
    view.lenient_config = opened.config.lenient_config;
    view.home_permission = opened.config.environment_permissions.home_lookup;
    return view;
}

Result<cli::RepositoryView> view_or_error(Result<ThreadSafeRepository> opened) {
    if (!opened) {
        return std::unexpected(std::move(opened.error()));
    }
    return view_of(std::move(*opened));
}

// Reduces the fsmonitor settings to the two values startup needs. The timeout becomes a bare
// number in the unit of start_timeout's own duration type, so changing that type changes what the
// receiver gets.
Result<cli::StartupSettings> read_startup(const config::File& config,
                                          const config::SectionFilter& filter) {
    auto read = repository::read_fsmonitor_settings(config, filter);
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    return cli::StartupSettings{static_cast<std::uint64_t>(read->start_timeout.count()),
                                read->allow_remote};
}

cli::RepositoryServices make_services() {
    // The callbacks capture nothing, so the table can outlive this function; the four tree keys
    // are stored as addresses, not as copies.
    cli::RepositoryServices services;
    services.open_with_environment_overrides = [](std::string_view fallback_dir,
                                                  bool require_trust) {
        return view_or_error(
            ThreadSafeRepository::open_with_environment_overrides(fallback_dir, require_trust));
    };
    services.discover = [](std::string_view start, const std::vector<std::string>& ceilings,
                           bool across_filesystems, bool require_trust) {
        return view_or_error(
            ThreadSafeRepository::discover(start, ceilings, across_filesystems, require_trust));
    };
    services.keys.precompose_unicode = &repository::tree::Core::precompose_unicode;
    services.keys.ignore_case = &repository::tree::Core::ignore_case;
    services.keys.file_mode = &repository::tree::Core::file_mode;
    services.keys.symlinks = &repository::tree::Core::symlinks;
    services.keys.trusted_sections_only = repository::trusted_sections_only;
    services.keys.read_fsmonitor_settings = read_startup;
    return services;
}

} // namespace

const cli::RepositoryServices& repository_services() {
    // Initialization of a function-local static is thread-safe, and callers may keep the reference
    // for as long as static objects live.
    static const cli::RepositoryServices services = make_services();
    return services;
}

} // namespace zev::main
