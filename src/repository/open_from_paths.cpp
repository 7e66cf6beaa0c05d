#include <algorithm>

#include <fmt/format.h>

#include "bstr/utf8.hpp"
#include "config/source/load_config.hpp"
#include "config/source/options.hpp"
#include "discover/path_files.hpp"
#include "discover/trust.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/panic.hpp"
#include "error/result.hpp"
#include "path/components.hpp"
#include "path/path_buffer.hpp"
#include "path/relative_path.hpp"
#include "ref/overlay_iter.hpp"
#include "repository/assemble.hpp"
#include "repository/fsmonitor_settings.hpp"
#include "repository/open_error.hpp"
#include "repository/open_settings.hpp"
#include "repository/safe_directory.hpp"
#include "repository/thread_safe_repository.hpp"
#include "repository/tree.hpp"
#include "repository/typed_settings.hpp"
#include "repository/worktree.hpp"
#include "trace/span.hpp"
#include "unicode/compose.hpp"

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
            return take_error(absolute);
        }
        common_dir = std::move(*absolute);
    }
    return std::optional<std::string>(std::move(common_dir));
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

// The repository's own configuration: "config" of the common directory, and
// "config.worktree" of the private Git directory when the repository asks
// for it, with the settings read before anything else.
struct RepositoryConfig {
    config::File file;
    std::optional<bool> bare;
    // `core.logAllRefUpdates` as the repository's own files set it; it only
    // seeds the reference store, the whole configuration settles it.
    std::optional<ReflogMode> reflog;
    Cache cache;
};

Result<RepositoryConfig> load_repository_config(const std::string& git_dir,
                                                const std::optional<std::string>& common_dir,
                                                const OpenOptions& options, std::string& buffer,
                                                std::vector<std::string>& paths) {
    std::string config_path = path::join(common_dir.value_or(git_dir), "config");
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
    if (cache->worktree_config) {
        std::string worktree_path = path::join(git_dir, "config.worktree");
        paths.push_back(worktree_path);
        auto worktree =
            config::load_config(std::move(worktree_path), buffer, config::Source::Worktree,
                                options.trust, options.lossy_config, options.lenient_config);
        if (!worktree) {
            return take_error(worktree);
        }
        if (auto appended = file->append(std::move(*worktree)); !appended) {
            return take_error(appended);
        }
    }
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
    if (auto composed = unicode::compose_bytes_to_nfc(path)) {
        path = std::move(*composed);
    }
}

// The full name of the branch HEAD names, for `onbranch:` includes; none
// when HEAD is detached or cannot be read.
std::optional<std::string> current_branch(const ref::RefStore& refs) {
    auto head = refs.find("HEAD");
    if (!head || head->symbolic_target() == nullptr) {
        return std::nullopt;
    }
    return *head->symbolic_target();
}

// The worktree, with the trust it leaves: a worktree that is neither owned
// by the current user nor accepted by `safe.directory` takes the trust of
// the repository's own sections away, and the worktree they may have named
// is determined once more without them.
Result<WorktreeDecision> settle_worktree(config::File& whole, const WorktreeInputs& inputs,
                                         const SafeDirectories& safe, OpenOptions& options) {
    for (;;) {
        auto decided = determine_worktree(whole, inputs);
        if (!decided) {
            return decided;
        }
        if (options.trust != config_value::Trust::Full ||
            options.git_dir_trust == config_value::Trust::Full || !decided->worktree) {
            return decided;
        }
        auto owned = discover::trust::owned_by_current_user(
            path::join(inputs.current_dir, *decided->worktree));
        if (owned && *owned) {
            return decided;
        }
        auto accepted = safe_directory_check(safe, *decided->worktree);
        if (accepted) {
            return decided;
        }
        if (options.bail_if_untrusted) {
            return take_error(accepted);
        }
        options.trust = config_value::Trust::Reduced;
        reassign_section_trust(whole, false);
    }
}

// "index" in the Git directory, or `morvanel.core.indexFile`: joined onto
// the Git directory when a file set it, as given when GIT_INDEX_FILE did.
Result<std::string> locate_index(const config::File& whole, const config::SectionFilter& filter,
                                 const std::string& git_dir, const std::string& current_dir) {
    const Key& key = tree::MorvanelCore::index_file;
    std::string index = path::join(git_dir, "index");
    if (auto found = whole.raw_value_filter(key.section_name(), key.subsection_name(),
                                            key.value_name(), filter)) {
        const config::FileSection* section = whole.section(found->section);
        const bool from_environment =
            section != nullptr && section->meta().source == config::Source::EnvOverride;
        index = from_environment ? std::move(found->value) : path::join(git_dir, found->value);
    }
    return make_absolute_with_captured_dir(index, current_dir);
}

// The replacement pairs under `prefix`. A prefix that could leave the
// Git directory is refused; a collection that cannot be set up gives none.
Result<std::vector<odb::ReplacementPair>> replacement_pairs(const ref::RefStore& refs,
                                                            const std::string& prefix) {
    if (auto valid = path::RelativePath::try_from(prefix); !valid) {
        return take_error(valid);
    }
    return ref::collect_replace_refs(refs, prefix).value_or(ref::ReplacePairs{});
}

odb::StoreOptions store_options(const Cache& cache, const OpenOptions& options) {
    odb::StoreOptions store;
    store.alloc_limit = cache.memory_limits.alloc_limit ? cache.memory_limits.alloc_limit
                                                        : cache.alloc_limit_if_reduced_trust;
    store.current_dir = options.current_dir;
    store.slots = options.object_store_slots;
    store.use_multi_pack_index = cache.multi_pack_index;
    store.compression_level = static_cast<std::int32_t>(cache.compression_level);
    store.shared_mode = static_cast<std::uint32_t>(cache.shared_repository.kind);
    store.shared_mode_bits = cache.shared_repository.permissions;
    return store;
}

} // namespace

Result<ThreadSafeRepository>
ThreadSafeRepository::open_from_paths(std::string git_dir, std::optional<std::string> worktree,
                                      OpenOptions options, std::optional<std::string> common_dir) {
    trace::Span span("open_from_paths()", "zev::open::repository");
    if (!options.git_dir_trust) {
        error::panic("trust must be determined by now");
    }
    const config_value::Trust git_dir_trust = *options.git_dir_trust;
    if (git_dir_trust == config_value::Trust::Full && options.bail_if_untrusted &&
        options.trust == config_value::Trust::Reduced) {
        return std::unexpected(error::make_error(
            error::Message(
                fmt::format("Full trust is required to open \"{}\", but reduced trust was enforced",
                            bstr::to_lossy_utf8(git_dir)))
                .with_class(error::ErrorClass::permission_denied())));
    }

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
    auto repository = load_repository_config(git_dir, common_dir, options, buffer, paths);
    if (!repository) {
        return std::unexpected(configuration_not_loaded(std::move(repository.error())));
    }
    Cache& cache = repository->cache;

    required_current_dir(options);
    if (cache.precompose_unicode) {
        compose(git_dir);
        if (common_dir) {
            compose(*common_dir);
        }
        if (worktree) {
            compose(*worktree);
        }
        compose(*options.current_dir);
    }
    const std::string& current_dir = *options.current_dir;

    ref::RefStoreOptions ref_options{cache.hash_kind, cache.precompose_unicode,
                                     repository->reflog.value_or(ReflogMode::Disabled)};
    ref::RefStore refs = common_dir ? ref::RefStore(git_dir, *common_dir, ref_options)
                                    : ref::RefStore(git_dir, ref_options);

    AssemblyInputs inputs;
    inputs.git_dir = git_dir;
    inputs.current_branch = current_branch(refs);
    inputs.git_installation_location = options.git_installation_location;
    inputs.system_location = options.system_location;
    inputs.config_permissions = options.config_permissions;
    inputs.environment_permissions = options.environment_permissions;
    inputs.lossy = options.lossy_config;
    inputs.lenient = options.lenient_config;
    inputs.api_overrides = options.api_overrides;
    inputs.cli_overrides = options.cli_overrides;
    inputs.apply_repository_variables = options.apply_repository_variables;
    auto whole = assemble_configuration(std::move(repository->file), buffer, inputs, paths);
    if (!whole) {
        return std::unexpected(configuration_not_loaded(std::move(whole.error())));
    }
    sort_paths(paths);

    // Only the system, global and user files may vouch for a repository
    // another user owns; the decision holds for all its own sections.
    SafeDirectories safe;
    if (git_dir_trust != config_value::Trust::Full) {
        safe.values = safe_directory_values(*whole);
    }
    safe.interpolation = config::standard_interpolation_context(options.environment_permissions);
    safe.current_dir = current_dir;
    if (git_dir_trust != config_value::Trust::Full && options.trust != config_value::Trust::Full &&
        (options.bail_if_untrusted || !safe.values.empty())) {
        auto accepted = safe_directory_check(safe, worktree.value_or(git_dir));
        if (accepted) {
            options.trust = config_value::Trust::Full;
        } else if (options.bail_if_untrusted) {
            return take_error(accepted);
        }
        reassign_section_trust(*whole, options.trust == config_value::Trust::Full);
    }

    config::SectionFilter filter = options.filter_config_section
                                       ? options.filter_config_section
                                       : config::SectionFilter(trusted_sections_only);
    auto decided = settle_worktree(*whole,
                                   WorktreeInputs{git_dir, std::move(worktree), repository->bare,
                                                  current_dir, filter, options.lenient_config},
                                   safe, options);
    if (!decided) {
        return take_error(decided);
    }

    if (auto read = read_second_stage(*whole, filter, options, cache); !read) {
        return std::unexpected(configuration_not_loaded(std::move(read.error())));
    }
    refs.set_protect_windows(cache.protect_windows);
    auto index = locate_index(*whole, filter, git_dir, current_dir);
    if (!index) {
        return take_error(index);
    }
    if (path::is_absolute(git_dir) && decided->worktree) {
        auto absolute = make_absolute_with_captured_dir(*decided->worktree, current_dir);
        if (!absolute) {
            return take_error(absolute);
        }
        decided->worktree = std::move(*absolute);
    }
    refs.set_shared_repository_mode(cache.shared_repository);
    refs.set_reflog_mode(
        cache.reflog.value_or(decided->worktree ? ReflogMode::Enabled : ReflogMode::Disabled));
    refs.set_namespace(cache.refs_namespace);

    std::vector<odb::ReplacementPair> replacements;
    if (cache.replace_refs_prefix) {
        auto pairs = replacement_pairs(refs, *cache.replace_refs_prefix);
        if (!pairs) {
            return take_error(pairs);
        }
        replacements = std::move(*pairs);
    }
    auto objects =
        odb::Store::at(path::join(common_dir.value_or(git_dir), "objects"), cache.hash_kind,
                       std::move(replacements), store_options(cache, options));
    if (!objects) {
        return std::unexpected(error::make_error(std::move(objects.error())));
    }

    ThreadSafeRepository opened;
    opened.config = std::move(cache);
    opened.config.resolved = std::make_shared<const config::File>(std::move(*whole));
    opened.config.paths = std::move(paths);
    opened.config.bare = decided->bare;
    opened.config.lossy_config = options.lossy_config;
    opened.config.lenient_config = options.lenient_config;
    opened.config.cache_switches = options.cache_switches;
    opened.config.environment_permissions = options.environment_permissions;
    opened.config.section_filter = std::move(filter);
    opened.git_dir = std::move(git_dir);
    opened.common_dir = std::move(common_dir);
    opened.worktree = std::move(decided->worktree);
    options.cleared_switches = {false, false};
    opened.options = std::move(options);
    opened.refs = std::move(refs);
    opened.index_path = std::move(*index);
    opened.objects = std::move(*objects);
    for (auto& cell : opened.shared_cells) {
        cell = std::make_shared<odb::SharedCell<void>>();
    }
    return opened;
}

} // namespace zev::repository
