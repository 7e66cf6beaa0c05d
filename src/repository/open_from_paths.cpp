#include <algorithm>

#include <fmt/format.h>

#include "bstr/utf8.hpp"
#include "config/source/options.hpp"
#include "discover/trust.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/panic.hpp"
#include "error/result.hpp"
#include "path/components.hpp"
#include "path/path_buffer.hpp"
#include "repository/assemble.hpp"
#include "repository/fsmonitor_settings.hpp"
#include "repository/open_error.hpp"
#include "repository/open_repository_config.hpp"
#include "repository/open_repository_files.hpp"
#include "repository/open_settings.hpp"
#include "repository/safe_directory.hpp"
#include "repository/thread_safe_repository.hpp"
#include "repository/worktree.hpp"
#include "trace/span.hpp"

// The opening runs in phases, each handing the next what it settled: the
// trust gate, the repository's own configuration, the whole configuration
// with `safe.directory`, the worktree with the settings read from the whole
// configuration, the references, index and object store, and the record.
// The opening runs on every hook call: what a phase hands on is moved and
// built in place in its result, not copied.
namespace zev::repository {

namespace {

using config_value::Trust;

// The trust the caller established for the Git directory. A caller that
// trusts the Git directory fully but gives the repository reduced trust, and
// asks to be refused what it does not trust, is refused.
Result<Trust> pass_trust_gate(const std::string& git_dir, const OpenOptions& options) {
    if (!options.git_dir_trust) {
        error::panic("trust must be determined by now");
    }
    if (*options.git_dir_trust == Trust::Full && options.bail_if_untrusted &&
        options.trust == Trust::Reduced) {
        return std::unexpected(error::make_error(
            error::Message(
                fmt::format("Full trust is required to open \"{}\", but reduced trust was enforced",
                            bstr::to_lossy_utf8(git_dir)))
                .with_class(error::ErrorClass::permission_denied())));
    }
    return *options.git_dir_trust;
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

// The full name of the branch HEAD names, for `onbranch:` includes; none
// when HEAD is detached or cannot be read.
std::optional<std::string> current_branch(const ref::RefStore& refs) {
    auto head = refs.find("HEAD");
    if (!head || head->symbolic_target() == nullptr) {
        return std::nullopt;
    }
    return *head->symbolic_target();
}

AssemblyInputs assembly_inputs(const RepositoryLocation& location, const ref::RefStore& refs,
                               const OpenOptions& options) {
    AssemblyInputs inputs;
    inputs.git_dir = location.git_dir;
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
    return inputs;
}

// Only the system, global and user files may vouch for a repository another
// user owns, and only when the caller did not already trust its Git
// directory.
SafeDirectories safe_directories(const config::File& whole, Trust git_dir_trust,
                                 const std::string& current_dir, const OpenOptions& options) {
    SafeDirectories safe;
    if (git_dir_trust != Trust::Full) {
        safe.values = safe_directory_values(whole);
    }
    safe.interpolation = config::standard_interpolation_context(options.environment_permissions);
    safe.current_dir = current_dir;
    return safe;
}

// The repository's trust once `safe.directory` has judged the worktree (the
// Git directory without one); the decision holds for all the repository's
// own sections.
Result<Trust> safe_directory_trust(config::File& whole, const SafeDirectories& safe,
                                   const RepositoryLocation& location, Trust git_dir_trust,
                                   const OpenOptions& options) {
    if (git_dir_trust == Trust::Full || options.trust == Trust::Full ||
        (!options.bail_if_untrusted && safe.values.empty())) {
        return options.trust;
    }
    Trust trust = options.trust;
    auto accepted = safe_directory_check(safe, location.given_worktree.value_or(location.git_dir));
    if (accepted) {
        trust = Trust::Full;
    } else if (options.bail_if_untrusted) {
        return take_error(accepted);
    }
    reassign_section_trust(whole, trust == Trust::Full);
    return trust;
}

// What the whole configuration hands on.
struct WholeConfiguration {
    config::File file;
    // Every configuration file location considered, sorted, without
    // duplicates.
    std::vector<std::string> paths;
    SafeDirectories safe;
    // The repository's trust after `safe.directory`.
    Trust trust = Trust::Reduced;
};

Result<WholeConfiguration> read_whole_configuration(config::File&& repository, std::string& buffer,
                                                    std::vector<std::string>&& paths,
                                                    const RepositoryLocation& location,
                                                    const ref::RefStore& refs, Trust git_dir_trust,
                                                    const OpenOptions& options) {
    auto whole = assemble_configuration(std::move(repository), buffer,
                                        assembly_inputs(location, refs, options), paths);
    if (!whole) {
        return std::unexpected(configuration_not_loaded(std::move(whole.error())));
    }
    sort_paths(paths);
    SafeDirectories safe = safe_directories(*whole, git_dir_trust, location.current_dir, options);
    auto trust = safe_directory_trust(*whole, safe, location, git_dir_trust, options);
    if (!trust) {
        return take_error(trust);
    }
    return Result<WholeConfiguration>(std::in_place, std::move(*whole), std::move(paths),
                                      std::move(safe), *trust);
}

// The trust a worktree leaves: a repository trusted in full whose Git
// directory the caller did not vouch for keeps that trust only when its
// worktree is owned by the current user or accepted by `safe.directory`.
Result<Trust> worktree_trust(const std::optional<std::string>& worktree,
                             const SafeDirectories& safe, Trust trust, Trust git_dir_trust,
                             bool bail_if_untrusted) {
    if (trust != Trust::Full || git_dir_trust == Trust::Full || !worktree) {
        return trust;
    }
    auto owned = discover::trust::owned_by_current_user(path::join(safe.current_dir, *worktree));
    if (owned && *owned) {
        return trust;
    }
    auto accepted = safe_directory_check(safe, *worktree);
    if (accepted) {
        return trust;
    }
    if (bail_if_untrusted) {
        return take_error(accepted);
    }
    return Trust::Reduced;
}

struct SettledWorktree {
    WorktreeDecision decision;
    // The repository's final trust.
    Trust trust = Trust::Reduced;
};

// The worktree, with the trust it leaves. When the worktree takes the trust
// of the repository's own sections away, the worktree they may have named is
// determined once more without them.
Result<SettledWorktree> settle_worktree(config::File& whole, const WorktreeInputs& inputs,
                                        const SafeDirectories& safe, Trust trust,
                                        Trust git_dir_trust, bool bail_if_untrusted) {
    auto decided = determine_worktree(whole, inputs);
    if (!decided) {
        return take_error(decided);
    }
    auto left = worktree_trust(decided->worktree, safe, trust, git_dir_trust, bail_if_untrusted);
    if (!left) {
        return take_error(left);
    }
    if (*left == trust) {
        return SettledWorktree{std::move(*decided), trust};
    }
    reassign_section_trust(whole, false);
    auto again = determine_worktree(whole, inputs);
    if (!again) {
        return take_error(again);
    }
    return SettledWorktree{std::move(*again), *left};
}

// What the second stage hands on.
struct SecondStage {
    std::optional<std::string> worktree;
    OwnWorktree own_worktree;
    // The repository's final trust.
    Trust trust = Trust::Reduced;
    // The first stage's settings with `core.bare`, the section filter and
    // the settings of the whole configuration.
    Cache cache;
};

// The worktree and the settings of the whole configuration. The
// repository's own sections in `whole` lose their trust when the worktree
// takes it away.
Result<SecondStage> settle_worktree_and_settings(WholeConfiguration& whole, Cache&& cache,
                                                 std::optional<bool> bare,
                                                 const RepositoryLocation& location,
                                                 Trust git_dir_trust, const OpenOptions& options) {
    config::SectionFilter filter = options.filter_config_section
                                       ? options.filter_config_section
                                       : config::SectionFilter(trusted_sections_only);
    const WorktreeInputs inputs{
        .git_dir = location.git_dir,
        .given = location.given_worktree,
        .bare = bare,
        .current_dir = location.current_dir,
        .filter = filter,
        .lenient = options.lenient_config,
        .current_dir_unless_bare = options.worktree_is_current_dir,
    };
    auto settled = settle_worktree(whole.file, inputs, whole.safe, whole.trust, git_dir_trust,
                                   options.bail_if_untrusted);
    if (!settled) {
        return take_error(settled);
    }
    OwnWorktree own = own_worktree(whole.file, inputs, location.common_dir.has_value());
    if (auto read = read_second_stage(whole.file, filter, options.lenient_config, cache); !read) {
        return std::unexpected(configuration_not_loaded(std::move(read.error())));
    }
    if (auto read =
            read_store_settings(whole.file, filter, options.lenient_config, settled->trust, cache);
        !read) {
        return take_error(read);
    }
    cache.bare = settled->decision.bare;
    cache.section_filter = std::move(filter);
    return Result<SecondStage>(std::in_place, std::move(settled->decision.worktree), std::move(own),
                               settled->trust, std::move(cache));
}

ThreadSafeRepository assemble_record(RepositoryLocation&& location, WholeConfiguration&& whole,
                                     SecondStage&& second, RepositoryFiles&& files,
                                     OpenOptions&& options) {
    Cache& cache = second.cache;
    const Trust trust = second.trust;
    ThreadSafeRepository opened;
    opened.config = std::move(cache);
    opened.config.resolved = std::make_shared<const config::File>(std::move(whole.file));
    opened.config.paths = std::move(whole.paths);
    opened.config.lossy_config = options.lossy_config;
    opened.config.lenient_config = options.lenient_config;
    opened.config.cache_switches = options.cache_switches;
    opened.config.environment_permissions = options.environment_permissions;
    opened.git_dir = std::move(location.git_dir);
    opened.common_dir = std::move(location.common_dir);
    opened.worktree = std::move(files.worktree);
    opened.own_worktree = std::move(second.own_worktree);
    options.current_dir = std::move(location.current_dir);
    options.trust = trust;
    options.cleared_switches = {false, false};
    opened.options = std::move(options);
    opened.refs = std::move(files.refs);
    opened.index_path = std::move(files.index_path);
    opened.objects = std::move(files.objects);
    for (auto& cell : opened.shared_cells) {
        cell = std::make_shared<odb::SharedCell<void>>();
    }
    return opened;
}

} // namespace

Result<ThreadSafeRepository>
ThreadSafeRepository::open_from_paths(std::string git_dir, std::optional<std::string> worktree,
                                      OpenOptions options, std::optional<std::string> common_dir) {
    trace::Span span("open_from_paths()", "zev::open::repository");
    auto git_dir_trust = pass_trust_gate(git_dir, options);
    if (!git_dir_trust) {
        return take_error(git_dir_trust);
    }
    auto first = read_repository_config(std::move(git_dir), std::move(worktree),
                                        std::move(common_dir), options);
    if (!first) {
        return take_error(first);
    }
    const RepositoryLocation& location = first->location;
    ref::RefStore refs = seeded_references(location, first->config);
    auto whole =
        read_whole_configuration(std::move(first->config.file), first->buffer,
                                 std::move(first->paths), location, refs, *git_dir_trust, options);
    if (!whole) {
        return take_error(whole);
    }
    auto second =
        settle_worktree_and_settings(*whole, std::move(first->config.cache), first->config.bare,
                                     location, *git_dir_trust, options);
    if (!second) {
        return take_error(second);
    }
    auto files = open_repository_files(std::move(refs), std::move(second->worktree), whole->file,
                                       second->cache, location, options.object_store_slots);
    if (!files) {
        return take_error(files);
    }
    return assemble_record(std::move(first->location), std::move(*whole), std::move(*second),
                           std::move(*files), std::move(options));
}

} // namespace zev::repository
