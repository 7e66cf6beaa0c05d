#include <algorithm>

#include <fmt/format.h>

#include "bstr/utf8.hpp"
#include "config/source/load_config.hpp"
#include "discover/path_files.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/panic.hpp"
#include "path/components.hpp"
#include "path/path_buffer.hpp"
#include "repository/assemble.hpp"
#include "repository/fsmonitor_settings.hpp"
#include "repository/key_error.hpp"
#include "repository/open_error.hpp"
#include "repository/thread_safe_repository.hpp"
#include "repository/tree.hpp"
#include "repository/worktree.hpp"

namespace zev::repository {

namespace {

error::Error configuration_not_loaded(error::Error cause,
                                      std::source_location loc = std::source_location::current()) {
    return error::raise_over(error::Message("Repository configuration could not be loaded"),
                             std::move(cause), loc);
}

const std::string& required_current_dir(const OpenOptions& options) {
    if (!options.current_dir) {
        error::panic("BUG: current_dir must be set by caller");
    }
    return *options.current_dir;
}

Result<std::optional<std::string>> read_common_dir(const std::string& git_dir,
                                                   const OpenOptions& options) {
    auto value = discover::path::read_path_file(path::join(git_dir, "commondir"));
    if (!value) {
        return std::unexpected(error::make_error(std::move(value.error())));
    }
    if (!*value) {
        return std::optional<std::string>();
    }
    std::string common_dir = path::join(git_dir, **value);
    const std::string& current_dir = required_current_dir(options);
    if (path::is_absolute(git_dir)) {
        auto absolute = make_absolute_with_captured_dir(common_dir, current_dir);
        if (!absolute) {
            return std::unexpected(std::move(absolute.error()));
        }
        common_dir = std::move(*absolute);
    }
    return std::optional<std::string>(std::move(common_dir));
}

// `core.bare` of the repository's own configuration; a bad value is
// ignored when lenient.
Result<std::optional<bool>> read_bare(const config::File& repository, bool lenient) {
    const Key& key = tree::Core::bare;
    auto bare = invalid_boolean(key, repository.boolean(key));
    if (!bare && lenient) {
        return std::optional<bool>();
    }
    return bare;
}

void sort_paths(std::vector<std::string>& paths) {
    std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
        auto left = path::split_components(a);
        auto right = path::split_components(b);
        return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(),
                                            [](const path::Component& l, const path::Component& r) {
                                                return l.kind != r.kind ? l.kind < r.kind
                                                                        : l.text < r.text;
                                            });
    });
    paths.erase(std::unique(paths.begin(), paths.end(),
                            [](const std::string& a, const std::string& b) {
                                return path::components_equal(a, b);
                            }),
                paths.end());
}

} // namespace

Result<ThreadSafeRepository>
ThreadSafeRepository::open_from_paths(std::string git_dir, std::optional<std::string> worktree,
                                      OpenOptions options, std::optional<std::string> common_dir) {
    if (!options.git_dir_trust) {
        error::panic("trust must be determined by now");
    }
    if (*options.git_dir_trust == config::Trust::Full && options.bail_if_untrusted &&
        options.trust == config::Trust::Reduced) {
        return std::unexpected(error::make_error(
            error::Message(
                fmt::format("Full trust is required to open \"{}\", but reduced trust was enforced",
                            bstr::to_lossy_utf8(git_dir)))
                .with_class(error::ErrorClass::permission_denied())));
    }

    if (!common_dir) {
        auto read = read_common_dir(git_dir, options);
        if (!read) {
            return std::unexpected(std::move(read.error()));
        }
        common_dir = std::move(*read);
    }
    const std::string& current_dir = required_current_dir(options);

    std::string buffer;
    buffer.reserve(512);
    std::vector<std::string> paths;
    std::string config_path = path::join(common_dir.value_or(git_dir), "config");
    paths.push_back(config_path);
    auto repository =
        config::load_config(std::move(config_path), buffer, config::Source::Local, options.trust,
                            options.lossy_config, options.lenient_config);
    if (!repository) {
        return std::unexpected(configuration_not_loaded(std::move(repository.error())));
    }
    auto bare = read_bare(*repository, options.lenient_config);
    if (!bare) {
        return std::unexpected(configuration_not_loaded(std::move(bare.error())));
    }

    AssemblyInputs inputs{
        .git_dir = git_dir,
        .git_installation_location = options.git_installation_location,
        .system_location = options.system_location,
        .config_permissions = options.config_permissions,
        .environment_permissions = options.environment_permissions,
        .lossy = options.lossy_config,
        .lenient = options.lenient_config,
    };
    auto whole = assemble_configuration(std::move(*repository), buffer, inputs, paths);
    if (!whole) {
        return std::unexpected(configuration_not_loaded(std::move(whole.error())));
    }
    sort_paths(paths);

    config::SectionFilter filter = options.filter_config_section
                                       ? options.filter_config_section
                                       : config::SectionFilter(trusted_sections_only);
    auto decided =
        determine_worktree(*whole, WorktreeInputs{git_dir, std::move(worktree), *bare, current_dir,
                                                  filter, options.lenient_config});
    if (!decided) {
        return std::unexpected(std::move(decided.error()));
    }
    if (path::is_absolute(git_dir) && decided->worktree) {
        auto absolute = make_absolute_with_captured_dir(*decided->worktree, current_dir);
        if (!absolute) {
            return std::unexpected(std::move(absolute.error()));
        }
        decided->worktree = std::move(*absolute);
    }

    ThreadSafeRepository opened;
    opened.config.resolved = std::make_shared<const config::File>(std::move(*whole));
    opened.config.paths = std::move(paths);
    opened.config.bare = decided->bare;
    opened.config.lossy_config = options.lossy_config;
    opened.config.lenient_config = options.lenient_config;
    opened.config.environment_permissions = options.environment_permissions;
    opened.config.section_filter = std::move(filter);
    opened.git_dir = std::move(git_dir);
    opened.common_dir = std::move(common_dir);
    opened.worktree = std::move(decided->worktree);
    opened.options = std::move(options);
    return opened;
}

} // namespace zev::repository
