#include <algorithm>

#include <fmt/format.h>

#include "bstr/utf8.hpp"
#include "config/source/load_config.hpp"
#include "config_value/integer.hpp"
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
#include "repository/reference_values.hpp"
#include "repository/thread_safe_repository.hpp"
#include "repository/tree.hpp"
#include "repository/typed_settings.hpp"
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

// What the repository's own configuration says before anything else is
// assembled: the format version, the object format, the extensions and the
// settings that do not depend on trust.
Result<Cache> read_first_stage(const config::File& repository, bool lenient) {
    Cache cache;
    auto version = [&]() -> Result<std::optional<RepositoryFormatVersion>> {
        auto value = newest_value(repository, tree::Core::repository_format_version);
        if (!value) {
            return RepositoryFormatVersion::parse(std::optional<std::int64_t>());
        }
        auto number = config_value::Integer::to_decimal(std::move(*value));
        if (!number) {
            return RepositoryFormatVersion::parse(std::unexpected(std::move(number.error())));
        }
        return RepositoryFormatVersion::parse(*number);
    }();
    if (!version) {
        return std::unexpected(std::move(version.error()));
    }
    cache.format_version = *version;
    // Extensions count only in version 1 repositories, as in Git.
    if (cache.format_version == RepositoryFormatVersion{1}) {
        if (auto format = newest_value(repository, tree::Extensions::object_format)) {
            auto kind = parse_object_format(*format);
            if (!kind) {
                return std::unexpected(std::move(kind.error()));
            }
            cache.hash_kind = *kind;
        }
    }
    const Key& relative = tree::Extensions::relative_worktrees;
    auto relative_worktrees = invalid_boolean(relative, repository.boolean(relative));
    if (!relative_worktrees) {
        return std::unexpected(std::move(relative_worktrees.error()));
    }
    cache.relative_worktrees = *relative_worktrees;
    auto worktree_config = boolean_by_key(repository, "extensions.worktreeConfig",
                                          tree::Extensions::worktree_config, false, lenient);
    if (!worktree_config) {
        return std::unexpected(std::move(worktree_config.error()));
    }
    cache.worktree_config = *worktree_config;
    const Key& precompose = tree::Core::precompose_unicode;
    auto composed = invalid_boolean(precompose, repository.boolean(precompose));
    if (!composed && !lenient) {
        return std::unexpected(std::move(composed.error()));
    }
    cache.precompose_unicode = composed ? composed->value_or(false) : false;
    return cache;
}

template <class T> Result<void> assign(T& into, Result<T> read) {
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    into = std::move(*read);
    return {};
}

// The settings read from the whole configuration; most see only the
// sections the filter admits.
Result<void> read_second_stage(const config::File& whole, const config::SectionFilter& filter,
                               const OpenOptions& options, Cache& cache) {
    const bool lenient = options.lenient_config;
    if (auto read = assign(cache.reflog, read_log_all_ref_updates(whole, lenient)); !read) {
        return read;
    }
    auto abbreviation = read_abbrev(whole, cache.hash_kind);
    if (!abbreviation && !lenient) {
        return std::unexpected(std::move(abbreviation.error()));
    }
    cache.abbreviation = abbreviation ? *abbreviation : std::nullopt;
    if (auto read = assign(cache.refs_namespace, read_refs_namespace(whole, lenient, filter));
        !read) {
        return read;
    }
    if (auto read =
            assign(cache.ignore_case, boolean_by_key(whole, "core.ignoreCase",
                                                     tree::Core::ignore_case, false, lenient));
        !read) {
        return read;
    }
    if (auto read = assign(cache.multi_pack_index,
                           boolean_by_key(whole, "core.multiPackIndex",
                                          tree::Core::multi_pack_index, true, lenient));
        !read) {
        return read;
    }
    if (auto read = assign(cache.disambiguate, read_disambiguate(whole, lenient)); !read) {
        return read;
    }
    if (auto read = assign(cache.memory_limits, read_memory_limits(whole, lenient, filter));
        !read) {
        return read;
    }
    if (auto read =
            assign(cache.compression_level, read_compression_levels(whole, lenient, filter));
        !read) {
        return read;
    }
    auto shared = read_shared_repository(whole, filter);
    if (!shared && !lenient) {
        return std::unexpected(std::move(shared.error()));
    }
    cache.shared_repository = shared ? *shared : SharedRepositoryMode{};
    const Key& protect = tree::MorvanelCore::protect_windows;
    auto protect_windows = invalid_boolean(
        protect, whole.boolean_filter(protect.section_name(), protect.subsection_name(),
                                      protect.value_name(), filter));
    if (!protect_windows && !lenient) {
        return std::unexpected(std::move(protect_windows.error()));
    }
    cache.protect_windows = protect_windows ? protect_windows->value_or(false) : false;
    const Key& index = tree::MorvanelCore::index_file;
    if (auto found = whole.raw_value_filter(index.section_name(), index.subsection_name(),
                                            index.value_name(), filter)) {
        if (auto checked = index.validate(found->value); !checked) {
            return checked;
        }
        cache.index_file = std::move(found->value);
    }
    if (auto read = assign(cache.replace_refs_prefix, read_replace_refs(whole, lenient, filter));
        !read) {
        return read;
    }
    if (options.trust == config::Trust::Reduced && !cache.memory_limits.alloc_limit) {
        const Key& reduced = tree::MorvanelObjects::alloc_limit_if_reduced_trust;
        auto limit = unsigned_from_integer(reduced, whole.integer_by_key(reduced, filter));
        if (!limit && !lenient) {
            return std::unexpected(std::move(limit.error()));
        }
        std::optional<std::uint64_t> configured = limit ? *limit : std::nullopt;
        if (!configured) {
            cache.alloc_limit_if_reduced_trust = kReducedTrustAllocLimit;
        } else if (*configured != 0) {
            cache.alloc_limit_if_reduced_trust = *configured;
        }
    }
    return {};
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

    auto first = read_first_stage(*repository, options.lenient_config);
    if (!first) {
        return std::unexpected(configuration_not_loaded(std::move(first.error())));
    }

    AssemblyInputs inputs;
    inputs.git_dir = git_dir;
    inputs.git_installation_location = options.git_installation_location;
    inputs.system_location = options.system_location;
    inputs.config_permissions = options.config_permissions;
    inputs.environment_permissions = options.environment_permissions;
    inputs.lossy = options.lossy_config;
    inputs.lenient = options.lenient_config;
    auto whole = assemble_configuration(std::move(*repository), buffer, inputs, paths);
    if (!whole) {
        return std::unexpected(configuration_not_loaded(std::move(whole.error())));
    }
    sort_paths(paths);

    config::SectionFilter filter = options.filter_config_section
                                       ? options.filter_config_section
                                       : config::SectionFilter(trusted_sections_only);
    if (auto read = read_second_stage(*whole, filter, options, *first); !read) {
        return std::unexpected(configuration_not_loaded(std::move(read.error())));
    }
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
    opened.config = std::move(*first);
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
