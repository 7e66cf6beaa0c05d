/*
 * Builds the reference store, index path, worktree and object store of a repository being opened.
 * `seeded_references` makes a store from the repository's own configuration, and
 * `open_repository_files` later takes that store by value and gives it the modes of the whole
 * configuration. The order inside is fixed by dependencies: the worktree's presence picks the
 * reflog default, the settled references supply the replacement pairs, and the object store takes
 * those pairs when it is created. The first failure ends the work and no partial result is
 * returned.
 */
#include "repository/open_repository_files.hpp"

#include "error/exn.hpp"
#include "path/components.hpp"
#include "path/path_buffer.hpp"
#include "path/relative_path.hpp"
#include "ref/overlay_iter.hpp"
#include "repository/open_error.hpp"
#include "repository/tree.hpp"

namespace zev::repository {

namespace {

// "index" in the Git directory, or `morvanel.core.indexFile`: joined onto
// the Git directory when a file set it, as given when GIT_INDEX_FILE did.
Result<std::string> locate_index(const config::File& whole, const config::SectionFilter& filter,
                                 const std::string& git_dir, const std::string& current_dir) {
    const Key& key = tree::MorvanelCore::index_file;
    // The default stands unless a section admitted by the filter sets the key.
    std::string index = path::join(git_dir, "index");
    if (auto found = whole.raw_value_filter(key.section_name(), key.subsection_name(),
                                            key.value_name(), filter)) {
        // The origin of a value is recorded on its section, so the section has to be looked up to
        // tell the environment from a file. Without a section the value is treated as one from a
        // file.
        const config::FileSection* section = whole.section(found->section);
        const bool from_environment =
            section != nullptr && section->meta().source == config::Source::EnvOverride;
        // With the Git directory "/r/.git" and the current directory "/w", the value "idx" becomes
        // "/r/.git/idx" from a file, but "/w/idx" from the environment once it is made absolute
        // below.
        index = from_environment ? std::move(found->value) : path::join(git_dir, found->value);
    }
    return make_absolute_with_captured_dir(index, current_dir);
}

// A worktree turns the reflog on unless the configuration says otherwise.
void settle_references(ref::RefStore& refs, const Cache& cache, bool has_worktree) {
    refs.set_shared_repository_mode(cache.shared_repository);
    // A configured mode wins either way. Unset, it is enabled with a worktree and disabled without
    // one, so the caller must have decided on the worktree first.
    refs.set_reflog_mode(
        cache.reflog.value_or(has_worktree ? ReflogMode::Enabled : ReflogMode::Disabled));
    refs.set_namespace(cache.refs_namespace);
}

// The replacement pairs under the configured prefix, none when replacement
// objects are switched off. A prefix that could leave the Git directory is
// refused; a collection that cannot be set up gives none.
Result<std::vector<odb::ReplacementPair>> replacement_pairs(const ref::RefStore& refs,
                                                            const Cache& cache) {
    // An absent prefix is how the cache says that replacement is off; the references are then not
    // searched at all.
    if (!cache.replace_refs_prefix) {
        return std::vector<odb::ReplacementPair>();
    }
    const std::string& prefix = *cache.replace_refs_prefix;
    // The conversion serves only as a check: its result is dropped and the original text is used
    // for the search.
    if (auto valid = path::RelativePath::try_from(prefix); !valid) {
        return take_error(valid);
    }
    return ref::collect_replace_refs(refs, prefix).value_or(ref::ReplacePairs{});
}

odb::StoreOptions store_options(const Cache& cache, const std::string& current_dir,
                                const odb::SlotCount& slots) {
    odb::StoreOptions store;
    // An explicit limit takes precedence. `read_store_settings` fills the second field only for
    // reduced trust without an explicit limit, so in other cases it adds nothing here.
    store.alloc_limit = cache.memory_limits.alloc_limit ? cache.memory_limits.alloc_limit
                                                        : cache.alloc_limit_if_reduced_trust;
    store.current_dir = current_dir;
    store.slots = slots;
    store.use_multi_pack_index = cache.multi_pack_index;
    store.compression_level = static_cast<std::int32_t>(cache.compression_level);
    store.shared_mode = static_cast<std::uint32_t>(cache.shared_repository.kind);
    store.shared_mode_bits = cache.shared_repository.permissions;
    return store;
}

} // namespace

ref::RefStore seeded_references(const RepositoryLocation& location,
                                const RepositoryConfig& config) {
    // The reflog mode is provisional: unset counts as disabled, whether or not there is a
    // worktree, until `settle_references` replaces it.
    ref::RefStoreOptions options{config.cache.hash_kind, config.cache.precompose_unicode,
                                 config.reflog.value_or(ReflogMode::Disabled)};
    // With a common directory the store is given both directories, otherwise the Git directory
    // stands for both.
    return location.common_dir ? ref::RefStore(location.git_dir, *location.common_dir, options)
                               : ref::RefStore(location.git_dir, options);
}

Result<RepositoryFiles> open_repository_files(ref::RefStore refs,
                                              std::optional<std::string> worktree,
                                              const config::File& whole, const Cache& cache,
                                              const RepositoryLocation& location,
                                              const odb::SlotCount& slots) {
    // Set before the replacement references are collected from this same store.
    refs.set_protect_windows(cache.protect_windows);
    auto index = locate_index(whole, cache.section_filter, location.git_dir, location.current_dir);
    if (!index) {
        return take_error(index);
    }
    // The test is on the Git directory: if that is relative, the worktree keeps the spelling it
    // came with. An absent worktree stays absent.
    if (path::is_absolute(location.git_dir) && worktree) {
        auto absolute = make_absolute_with_captured_dir(*worktree, location.current_dir);
        if (!absolute) {
            return take_error(absolute);
        }
        worktree = std::move(*absolute);
    }
    // This has to precede the collection of replacements, which reads through `refs`. Making the
    // path absolute above does not change whether there is a worktree.
    settle_references(refs, cache, worktree.has_value());
    auto replacements = replacement_pairs(refs, cache);
    if (!replacements) {
        return take_error(replacements);
    }
    // Objects live in the common directory, so linked worktrees share one store; without a common
    // directory they are under the Git directory itself.
    auto objects = odb::Store::at(
        path::join(location.common_dir.value_or(location.git_dir), "objects"), cache.hash_kind,
        std::move(*replacements), store_options(cache, location.current_dir, slots));
    if (!objects) {
        return std::unexpected(error::make_error(std::move(objects.error())));
    }
    return Result<RepositoryFiles>(std::in_place, std::move(refs), std::move(*index),
                                   std::move(worktree), std::move(*objects));
}

} // namespace zev::repository
