/*
 * Turns configuration text into the typed fields of a `Cache`. `read_first_stage` creates the
 * cache from the repository's own configuration; `read_second_stage` and then
 * `read_store_settings` fill in the same object from the whole configuration. That order matters,
 * because the abbreviation depends on the hash kind of the first stage, and the reduced-trust
 * limit depends on the memory limits of the second. Lenient reading replaces many bad values with
 * a default, but errors in the format version, the object format, relative worktrees and the index
 * file are returned regardless.
 */
#include "repository/open_settings.hpp"

#include "config_value/integer.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/result.hpp"
#include "error/value.hpp"
#include "repository/fsmonitor_settings.hpp"
#include "repository/key_error.hpp"
#include "repository/reference_values.hpp"
#include "repository/tree.hpp"
#include "repository/typed_settings.hpp"

namespace zev::repository {

Result<std::optional<bool>> read_bare(const config::File& repository, bool lenient) {
    const Key& key = tree::Core::bare;
    auto bare = invalid_boolean(key, repository.boolean(key));
    // A bad value becomes "unset", not false, so the caller can still tell it from an explicit
    // false.
    if (!bare && lenient) {
        return std::optional<bool>();
    }
    return bare;
}

Result<Cache> read_first_stage(const config::File& repository, bool lenient) {
    Cache cache;
    // A missing value, a failed number and a good number all go through `parse`, which alone
    // decides what each one means for the version.
    auto version = [&]() -> Result<std::optional<RepositoryFormatVersion>> {
        auto value = newest_value(repository, tree::Core::repository_format_version);
        if (!value) {
            return RepositoryFormatVersion::parse(std::optional<std::int64_t>());
        }
        auto number = config_value::Integer::to_decimal(std::move(*value));
        if (!number) {
            return RepositoryFormatVersion::parse(take_error(number));
        }
        return RepositoryFormatVersion::parse(*number);
    }();
    if (!version) {
        return take_error(version);
    }
    cache.format_version = *version;
    // Version 0 and an unset version count alike.
    const bool version_1 = cache.format_version == RepositoryFormatVersion{1};
    // Presence is tested before the value is looked at, so under version 0 even "sha1", which
    // names the default format, is refused.
    if (auto format = newest_value(repository, tree::Extensions::object_format)) {
        if (!version_1) {
            return std::unexpected(error::make_error(
                error::Message(
                    "extensions.objectFormat is a v1-only extension, but the repository format "
                    "version is 0; set core.repositoryFormatVersion=1 to use it, or remove "
                    "extensions.objectFormat to fall back to the default Sha1 format (if "
                    "supported by this build)")
                    .with_class(error::ErrorClass::validation())));
        }
        auto kind = parse_object_format(*format);
        if (!kind) {
            // The parser knows only the input it was given, so the key's name is added in a
            // message above its error.
            return std::unexpected(error::raise_over(
                error::Message("Invalid configuration value")
                    .with("key",
                          error::string_value(tree::Extensions::object_format.logical_name())),
                std::move(kind.error())));
        }
        // Without the key the cache keeps its initial hash kind. The value set here is what
        // `read_second_stage` later uses to read the abbreviation.
        cache.hash_kind = *kind;
    }
    const Key& relative = tree::Extensions::relative_worktrees;
    auto relative_worktrees = invalid_boolean(relative, repository.boolean(relative));
    if (!relative_worktrees) {
        return take_error(relative_worktrees);
    }
    // The outer value is an optional, so this tests whether the key is set, not whether it is
    // true: an explicit false under version 0 is refused too.
    if (*relative_worktrees && !version_1) {
        return std::unexpected(error::make_error(
            error::Message("extensions.relativeWorktrees requires core.repositoryFormatVersion=1")
                .with_class(error::ErrorClass::validation())));
    }
    cache.relative_worktrees = *relative_worktrees;
    // Unlike the two extensions above, this one follows `lenient` and is not tied to version 1.
    // The result decides whether `load_repository_config` goes on to read "config.worktree".
    auto worktree_config = boolean_by_key(repository, "extensions.worktreeConfig",
                                          tree::Extensions::worktree_config, false, lenient);
    if (!worktree_config) {
        return take_error(worktree_config);
    }
    cache.worktree_config = *worktree_config;
    return cache;
}

namespace {

// The allocation limit of a reduced-trust repository that sets none.
constexpr std::uint64_t kReducedTrustAllocLimit = 16 * 1024 * 1024;

// Stores a successful read and passes on a failed one, leaving `into` untouched. Callers return at
// the first failure, so fields assigned before it keep their new values.
template <class T> Result<void> assign(T& into, Result<T> read) {
    if (!read) {
        return take_error(read);
    }
    into = std::move(*read);
    return {};
}

} // namespace

Result<bool> read_precompose(const config::File& repository, bool lenient) {
    const Key& precompose = tree::Core::precompose_unicode;
    auto composed = invalid_boolean(precompose, repository.boolean(precompose));
    if (!composed) {
        if (!lenient) {
            return take_error(composed);
        }
        return false;
    }
    // An unset key is an empty optional here and counts as false.
    return composed->value_or(false);
}

Result<void> read_second_stage(const config::File& whole, const config::SectionFilter& filter,
                               bool lenient, Cache& cache) {
    // The hash kind must already be final, as it is handed to the reader along with the
    // configuration.
    auto abbreviation = read_abbrev(whole, cache.hash_kind);
    if (!abbreviation && !lenient) {
        return take_error(abbreviation);
    }
    // Reached with a failed read only when lenient; the abbreviation then counts as not
    // configured.
    cache.abbreviation = abbreviation ? *abbreviation : std::nullopt;
    // This is the reading that settles the mode. The one taken from the repository's own files is
    // kept outside the cache, in `RepositoryConfig::reflog`.
    if (auto read = assign(cache.reflog, read_log_all_ref_updates(whole, lenient)); !read) {
        return read;
    }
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
    // The default here is true, unlike that of `core.ignoreCase` above: the multi-pack index is
    // used unless the configuration turns it off.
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
        return take_error(shared);
    }
    // A bad value under lenient reading gives the default-constructed mode.
    cache.shared_repository = shared ? *shared : SharedRepositoryMode{};
    return {};
}

Result<void> read_store_settings(const config::File& whole, const config::SectionFilter& filter,
                                 bool lenient, config_value::Trust trust, Cache& cache) {
    const Key& protect = tree::MorvanelCore::protect_windows;
    auto protect_windows = invalid_boolean(
        protect, whole.boolean_filter(protect.section_name(), protect.subsection_name(),
                                      protect.value_name(), filter));
    if (!protect_windows && !lenient) {
        return take_error(protect_windows);
    }
    // Both an unset key and a bad value under lenient reading end as false.
    cache.protect_windows = protect_windows ? protect_windows->value_or(false) : false;
    const Key& index = tree::MorvanelCore::index_file;
    if (auto found = whole.raw_value_filter(index.section_name(), index.subsection_name(),
                                            index.value_name(), filter)) {
        // There is no lenient way out: a value that does not validate is an error in both modes.
        // The check has to come before the move below, which takes the text out of `found`.
        if (auto checked = index.validate(found->value); !checked) {
            return checked;
        }
        cache.index_file = std::move(found->value);
    }
    if (auto read = assign(cache.replace_refs_prefix, read_replace_refs(whole, lenient, filter));
        !read) {
        return read;
    }
    // The extra limit applies only when trust is reduced and no explicit limit is set, so
    // `read_second_stage` must have filled `memory_limits` by now.
    if (trust == config_value::Trust::Reduced && !cache.memory_limits.alloc_limit) {
        const Key& reduced = tree::MorvanelObjects::alloc_limit_if_reduced_trust;
        auto limit = unsigned_from_integer(reduced, whole.integer_by_key(reduced, filter));
        if (!limit && !lenient) {
            return take_error(limit);
        }
        // A failed read under lenient counts as unset and so falls to the built-in limit instead
        // of lifting it.
        std::optional<std::uint64_t> configured = limit ? *limit : std::nullopt;
        // Unset gives 16 * 1024 * 1024 = 16777216, and a configured 1000 gives 1000. A configured
        // 0 matches neither branch and leaves the field alone, which is how the limit is switched
        // off.
        if (!configured) {
            cache.alloc_limit_if_reduced_trust = kReducedTrustAllocLimit;
        } else if (*configured != 0) {
            cache.alloc_limit_if_reduced_trust = *configured;
        }
    }
    return {};
}

} // namespace zev::repository
