/*
 * Maps reference names to places on disk and hands out the packed-refs data behind them. A store
 * with only a Git directory uses it as the common directory too, so the same methods serve plain
 * repositories and linked worktrees. `packed_buffer` and `packed_refs_mtime` both start from
 * `packed_refs_path`, while `reference_path` picks a base directory by category and puts the
 * namespace in front of the name.
 */
#include "ref/store.hpp"

#include "path/path_buffer.hpp"
#include "ref/full_name.hpp"

namespace zev::ref {

RefStore::RefStore(std::string git_dir, RefStoreOptions options)
    : git_dir_(std::move(git_dir)), options_(options),
      packed_(std::make_shared<PackedBufferCell>()) {}

RefStore::RefStore(std::string git_dir, std::string common_dir, RefStoreOptions options)
    : git_dir_(std::move(git_dir)), common_dir_(std::move(common_dir)), options_(options),
      packed_(std::make_shared<PackedBufferCell>()) {}

std::string RefStore::packed_refs_path() const {
    return path::join(common_dir(), "packed-refs");
}

Result<std::shared_ptr<const PackedSnapshot>> RefStore::packed_buffer() const {
    return packed_->get(packed_refs_path(), options_.hash_kind);
}

std::optional<FileTime> RefStore::packed_refs_mtime() const {
    return modification_time(packed_refs_path());
}

ReferencePath RefStore::reference_path(std::string_view full_name) const {
    // The returned `base` is a view into this store's own strings, so a `ReferencePath` must not
    // outlive the store.
    std::string_view base = common_dir();
    std::string_view used = full_name;
    if (auto split = category_split(full_name)) {
        switch (split->category) {
        case RefCategory::Tags:
        case RefCategory::Heads:
        case RefCategory::Remotes:
        case RefCategory::Notes:
        case RefCategory::OtherWorktreePseudo:
            break;
        case RefCategory::Pseudo:
        case RefCategory::BisectRefs:
        case RefCategory::RewrittenRefs:
        case RefCategory::WorktreeRefs:
            base = git_dir_;
            break;
        case RefCategory::MainWorktreePseudo:
        case RefCategory::MainWorktreeRef:
            // The main worktree's files lie directly in the common directory, so the short name
            // replaces the full one.
            used = split->short_name;
            break;
        case RefCategory::OtherWorktreeRef: {
            // Per-worktree references of that worktree lie in its own
            // directory; shared ones under their plain name.
            auto inner = category_split(split->short_name);
            // A name such as "worktrees/w/refs/bisect/bad" keeps its full form, so under the
            // common directory it lands in that worktree's own directory.
            bool per_worktree = inner && (inner->category == RefCategory::BisectRefs ||
                                          inner->category == RefCategory::RewrittenRefs ||
                                          inner->category == RefCategory::WorktreeRefs);
            if (!per_worktree) {
                used = split->short_name;
            }
            break;
        }
        }
    }
    std::string relative = namespace_.value_or(std::string());
    relative += used;
    return ReferencePath{base, std::move(relative)};
}

} // namespace zev::ref
