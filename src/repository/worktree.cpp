/*
 * Settles which directory, if any, is the worktree of a repository, from `core.worktree`, the bare
 * setting, the caller's own find and the name of the Git directory. Both public functions search
 * the configuration through `find_configured` and turn a hit into a path through
 * `configured_path`. `determine_worktree` then demands that the directory exists and reports
 * failures, while `own_worktree` asks what the repository says of itself and passes over a value
 * it cannot use. An unset bare flag is a third state, equal to neither true nor false in the
 * comparisons, and it switches off some of the rules.
 */
#include "repository/worktree.hpp"

#include <sys/stat.h>

#include "config/parse/body.hpp"
#include "discover/path_files.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/panic.hpp"
#include "error/result.hpp"
#include "path/components.hpp"
#include "path/convert.hpp"
#include "path/path_buffer.hpp"
#include "path/realpath.hpp"
#include "path/relative_from_base.hpp"
#include "repository/key_error.hpp"
#include "repository/tree.hpp"

namespace zev::repository {

namespace {

// Sources up to `Worktree` are files.
bool from_file(config::Source source) {
    // Rests on the order of the enumerators: a source declared before `Worktree` counts as a file,
    // one declared after it does not.
    return static_cast<unsigned>(source) <= static_cast<unsigned>(config::Source::Worktree);
}

// Flattens the wrapped path to a string. An empty result means that normalization failed, and each
// caller picks its own fallback for that.
std::optional<std::string> lexically_normalized(const std::string& path,
                                                const std::string& current_dir) {
    auto normalized = path::normalize_components(path, current_dir, false);
    if (!normalized) {
        return std::nullopt;
    }
    return std::move(*normalized).into_string();
}

// The raw value together with its origin. The origin decides what a relative value is relative to,
// and whether a failed normalization is an error.
struct ConfiguredWorktree {
    std::string value;
    config::Source source;
};

// Whether a section may speak for the repository at `git_dir`: the filter
// admits it, and it comes from the environment or from a file inside the
// Git directory.
bool section_in_git_dir(const config::file::Metadata& meta, const std::string& git_dir,
                        const std::string& current_dir, const config::SectionFilter& filter) {
    if (filter && !filter(meta)) {
        return false;
    }
    // Must come before the path test below, so that a section from the environment is admitted
    // whether or not it has a path.
    if (meta.source == config::Source::EnvOverride) {
        return true;
    }
    if (!meta.path) {
        return false;
    }
    // Both sides are joined to the current directory first, so a relative Git directory and an
    // absolute configuration path can still be compared. If either cannot be normalized, the
    // section is refused.
    auto file = lexically_normalized(path::join(current_dir, *meta.path), current_dir);
    auto dir = lexically_normalized(path::join(current_dir, git_dir), current_dir);
    return file && dir && path::lies_below(*file, *dir).has_value();
}

// Both fields can be set at once: when a newer section holds the bare key and an older one holds a
// value, `found` carries the older value and `implicit_seen` is true.
struct WorktreeLookup {
    std::optional<ConfiguredWorktree> found;
    bool implicit_seen = false;

    bool names_any() const { return found || implicit_seen; }
};

// The newest `core.worktree` with a value among the admitted sections, and
// whether an admitted section holds the key without "=". An empty `filter`
// admits every section of the Git directory.
WorktreeLookup find_configured(const config::File& config, const WorktreeInputs& inputs,
                               const config::SectionFilter& filter) {
    WorktreeLookup lookup;
    const Key& key = tree::Core::worktree;
    // No subsection name is passed, so the lookup is for plain `[core]` sections. A file without
    // one yields an empty lookup, not an error.
    auto ids = config.section_ids_by_name_and_subname(key.section_name(), std::nullopt);
    if (!ids) {
        return lookup;
    }
    // Walks from the last section to the first, so the first value met is the one that overrides
    // the others and the search can stop there.
    for (auto it = ids->rbegin(); it != ids->rend(); ++it) {
        const config::FileSection* section = config.section(*it);
        error::check_invariant(section != nullptr,
                               "a section id of a file names one of its sections");
        if (!section_in_git_dir(section->meta(), inputs.git_dir, inputs.current_dir, filter)) {
            continue;
        }
        auto value = config::section::Body::value_implicit(section->events(), config.backing(),
                                                           key.value_name());
        // The bare key does not end the search. With `worktree = /a` in one section and a lone
        // `worktree` in a later one, the result is still `/a`.
        if (value.without_value()) {
            lookup.implicit_seen = true;
            continue;
        }
        if (value.present()) {
            lookup.found = ConfiguredWorktree{std::move(value.value), section->meta().source};
            return lookup;
        }
    }
    return lookup;
}

// A relative value from a file is taken from the Git directory. When that
// directory is reached through a symbolic link, Git resolves the value from
// the link's target; the spelling through the link is kept when both lead
// to the same place.
std::string relative_to_git_dir(const std::string& value, const WorktreeInputs& inputs) {
    std::string through_link = path::join(inputs.git_dir, value);
    auto lexical =
        lexically_normalized(path::join(inputs.current_dir, inputs.git_dir), inputs.current_dir);
    auto real = path::realpath(inputs.git_dir, inputs.current_dir);
    // Equal paths mean that no symbolic link changes the location, so both spellings agree. If
    // either path could not be determined there is nothing to compare, and the plain join is kept.
    if (!lexical || !real || path::components_equal(*lexical, *real)) {
        return through_link;
    }
    std::string through_target = path::join(*real, value);
    // Normalizing before resolving matters for "..". Say `/w/.git` links to `/store/r.git`. The
    // value `..` gives `/w` through the link but `/store` through the target, so the target's
    // spelling is returned. The value `wt` leads to `/store/r.git/wt` either way, so the link's
    // spelling stays.
    auto link_normalized = lexically_normalized(through_link, inputs.current_dir);
    if (link_normalized) {
        auto link_real = path::realpath(*link_normalized, inputs.current_dir);
        auto target_real = path::realpath(through_target, inputs.current_dir);
        if (link_real && target_real && path::components_equal(*link_real, *target_real)) {
            return through_link;
        }
    }
    return through_target;
}

// Three outcomes: a path, an error, or an empty optional when a value from outside the environment
// cannot be normalized.
Result<std::optional<std::string>> configured_path(const ConfiguredWorktree& configured,
                                                   const WorktreeInputs& inputs) {
    if (configured.value.empty()) {
        return std::unexpected(
            error::Exn(error::Message("path is missing").with_class(error::ErrorClass::not_found()))
                .raise(
                    error::Message(
                        "The path at the 'core.worktree' configuration could not be interpolated")
                        .with_class(error::ErrorClass::validation())
                        .with("input", error::bytes_value(configured.value)))
                .into_error());
    }
    const bool file = from_file(configured.source);
    std::string chosen = configured.value;
    // A relative value from the environment is left alone here and is normalized against the
    // current directory further down.
    if (file && !path::is_absolute(chosen)) {
        chosen = relative_to_git_dir(chosen, inputs);
    }
    std::string normalized;
    // Only the environment's value gets the strict conversion, whose failure is passed on to the
    // caller.
    if (configured.source == config::Source::EnvOverride) {
        auto strict = path::convert::normalize(chosen, inputs.current_dir);
        if (!strict) {
            return take_error(strict);
        }
        normalized = std::move(*strict).into_string();
    } else {
        auto lexical = lexically_normalized(chosen, inputs.current_dir);
        if (!lexical) {
            return std::optional<std::string>();
        }
        normalized = std::move(*lexical);
    }
    // Keeps the answer relative when the caller works with relative paths. With Git directory
    // `r/.git` and value `../wt`, `chosen` is `r/.git/../wt` and the result is `r/wt`. `chosen` is
    // tested again because `relative_to_git_dir` may have swapped in the absolute target of a
    // link.
    if (inputs.given && !path::is_absolute(*inputs.given) && !path::is_absolute(inputs.git_dir) &&
        file && !path::is_absolute(chosen)) {
        normalized = path::relative_from_base(normalized, inputs.current_dir).into_string();
    }
    return std::optional<std::string>(std::move(normalized));
}

// A worktree that is named but missing is the fault to report, not the
// ownership or trust of a directory that is not there.
Result<void> require_directory(const ConfiguredWorktree& configured,
                               const std::optional<std::string>& worktree,
                               const WorktreeInputs& inputs) {
    if (!worktree) {
        return {};
    }
    std::string resolved = path::join(inputs.current_dir, *worktree);
    struct stat st {};
    // `c_str()` would end at an embedded NUL and `stat` would then test a shorter path, so such a
    // path counts as missing. `stat` follows symbolic links, so a link to a directory passes.
    if (resolved.find('\0') == std::string::npos && ::stat(resolved.c_str(), &st) == 0 &&
        S_ISDIR(st.st_mode)) {
        return {};
    }
    // Used for the message alone; if the path cannot be resolved, the joined path is shown
    // instead.
    auto real = path::realpath(resolved, inputs.current_dir);
    const bool from_environment = configured.source == config::Source::EnvOverride;
    return std::unexpected(error::make_error(
        error::Message(from_environment
                           ? "The directory that GIT_WORK_TREE names does not exist"
                           : "The directory at the 'core.worktree' configuration does not exist")
            .with_class(error::ErrorClass::not_found())
            .with("input", error::bytes_value(configured.value))
            .with("path", error::path_value(real ? *real : resolved))));
}

} // namespace

// Works by elimination: each step fills `decision.worktree` only if the steps before it left it
// empty, except that a configured value replaces the given one and a bare repository clears it at
// the end.
Result<WorktreeDecision> determine_worktree(const config::File& config,
                                            const WorktreeInputs& inputs) {
    WorktreeDecision decision{inputs.given, inputs.bare};
    WorktreeLookup lookup = find_configured(config, inputs, inputs.filter);
    if (lookup.found) {
        const bool from_environment = lookup.found->source == config::Source::EnvOverride;
        // A file's value needs bare to be explicitly false; an unset flag is not enough. The
        // environment's value applies whatever the flag says.
        if (decision.bare == false || from_environment) {
            auto configured = configured_path(*lookup.found, inputs);
            if (!configured) {
                return take_error(configured);
            }
            if (auto present = require_directory(*lookup.found, *configured, inputs); !present) {
                return take_error(present);
            }
            // This may store an empty optional over the given worktree, in which case the
            // fallbacks below get their turn.
            decision.worktree = std::move(*configured);
            if (from_environment) {
                // Without this, the final step would see a bare repository and drop the worktree
                // just chosen.
                decision.bare = false;
            }
        }
    } else if (!inputs.lenient && decision.bare == false && lookup.implicit_seen) {
        return std::unexpected(
            error::make_error(key_error(tree::Core::worktree, "Invalid configuration value")));
    }
    if (!decision.worktree && decision.bare == false) {
        auto last = path::last_component(inputs.git_dir);
        if (last && last->kind == path::ComponentKind::Name && last->text == ".git") {
            auto parent = path::parent(inputs.git_dir);
            error::check_invariant(parent.has_value(), "a Git directory named .git has a parent");
            // The parent of a plain `.git` is the empty string, which becomes "."; `r/.git` gives
            // `r`.
            decision.worktree = parent->empty() ? std::string(".") : std::string(*parent);
        }
    }
    // A `core.worktree` in the Git directory that was not used (its section
    // is not trusted, `core.bare` is unset, it has no value) leaves no
    // worktree rather than another one.
    if (!decision.worktree && decision.bare != true && inputs.current_dir_unless_bare &&
        !find_configured(config, inputs, {}).names_any()) {
        // Unlike the parent rule, this one also applies when bare is unset. The second lookup runs
        // without the caller's filter, so a section that the filter refused still prevents this
        // fallback.
        decision.worktree = inputs.current_dir;
    }
    // As in Git, a bare repository found in a worktree's ".git" has no
    // worktree; only the environment gives it one.
    if (decision.bare == true) {
        decision.worktree.reset();
    }
    return decision;
}

// Tries the configured value, then the parent of `.git`, then the linked worktree's file. With
// bare unset the configuration is skipped, but the later steps still run.
OwnWorktree own_worktree(const config::File& config, const WorktreeInputs& inputs, bool linked) {
    if (inputs.bare == true) {
        return OwnWorktree{};
    }
    if (inputs.bare == false) {
        // The repository's own files only: GIT_WORK_TREE reaches the
        // configuration as an environment section.
        const config::SectionFilter& filter = inputs.filter;
        auto own_files = [&filter](const config::file::Metadata& meta) {
            return meta.source != config::Source::EnvOverride && (!filter || filter(meta));
        };
        WorktreeLookup lookup = find_configured(config, inputs, own_files);
        if (lookup.found) {
            WorktreeInputs unguided = inputs;
            // With a given worktree, `configured_path` could shorten its result to one relative to
            // the current directory; clearing it keeps the caller's find out of the answer.
            unguided.given.reset();
            auto configured = configured_path(*lookup.found, unguided);
            // An error or an empty result is dropped and the next rule is tried. The directory is
            // not checked for existence here.
            if (configured && *configured) {
                return OwnWorktree{OwnWorktree::Kind::Directory, std::move(**configured)};
            }
        }
    }
    auto last = path::last_component(inputs.git_dir);
    if (last && last->kind == path::ComponentKind::Name && last->text == ".git") {
        auto parent = path::parent(inputs.git_dir);
        return OwnWorktree{OwnWorktree::Kind::Directory,
                           parent && !parent->empty() ? std::string(*parent) : std::string(".")};
    }
    if (linked) {
        // A failed read is not reported; control falls to the last return.
        if (auto named = discover::path::read_worktree_gitdir(inputs.git_dir, std::string())) {
            return OwnWorktree{OwnWorktree::Kind::Directory, std::move(named->worktree)};
        }
    }
    return OwnWorktree{OwnWorktree::Kind::NamedByDotGitFile, {}};
}

} // namespace zev::repository
