#include "main/repository_services.hpp"

#include "repository/fsmonitor_settings.hpp"
#include "repository/thread_safe_repository.hpp"
#include "repository/tree.hpp"

namespace zev::main {

namespace {

using repository::ThreadSafeRepository;

daemon::RepositoryView view_of(ThreadSafeRepository opened) {
    daemon::RepositoryView view;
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

Result<daemon::RepositoryView> view_or_error(Result<ThreadSafeRepository> opened) {
    if (!opened) {
        return std::unexpected(std::move(opened.error()));
    }
    return view_of(std::move(*opened));
}

Result<daemon::StartupSettings> read_startup(const config::File& config,
                                             const config::SectionFilter& filter) {
    auto read = repository::read_fsmonitor_settings(config, filter);
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    return daemon::StartupSettings{static_cast<std::uint64_t>(read->start_timeout.count()),
                                   read->allow_remote};
}

daemon::RepositoryServices make_services() {
    daemon::RepositoryServices services;
    services.open_with_environment_overrides = [](std::string_view fallback_dir) {
        return view_or_error(ThreadSafeRepository::open_with_environment_overrides(fallback_dir));
    };
    services.discover = [](std::string_view start, const std::vector<std::string>& ceilings,
                           bool across_filesystems) {
        return view_or_error(ThreadSafeRepository::discover(start, ceilings, across_filesystems));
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

const daemon::RepositoryServices& repository_services() {
    static const daemon::RepositoryServices services = make_services();
    return services;
}

} // namespace zev::main
