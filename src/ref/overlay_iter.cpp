/*
 * Merges up to three sorted sources into one sequence of references: the Git directory's files,
 * the common directory's files and the packed records. `RefStore::iter_prefixed` sets them up with
 * the same full prefix; `next` then compares the head of each source, takes the smallest name and
 * lets the source of higher rank win a tie. Loose files are opened only when their turn comes. The
 * merge relies on each source being in ascending name order.
 */
#include "ref/overlay_iter.hpp"

#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/panic.hpp"
#include "error/result.hpp"
#include "path/components.hpp"
#include "path/relative_path.hpp"
#include "ref/errors.hpp"
#include "ref/loose_decode.hpp"
#include "ref/loose_read.hpp"
#include "ref/packed_range.hpp"
#include "ref/store.hpp"

namespace zev::ref {

namespace {

using error::Message;

// Keeps the original error as the payload, so its message survives the passage through an I/O
// error.
error::IoError as_io_error(error::Error error) {
    return error::IoError::with_payload(error::IoErrorKind::Other,
                                        std::make_unique<error::Error>(std::move(error)));
}

} // namespace

// `packed` views bytes owned by `snapshot` or `range`. Both are held through shared pointers, so
// the bytes stay in place when the iterator is moved; a short string held directly could move its
// characters and leave the views dangling.
OverlayIter::OverlayIter(const RefStore& store, std::shared_ptr<const PackedSnapshot> snapshot,
                         std::shared_ptr<const std::string> range, std::optional<PackedIter> packed,
                         LooseWalk git_walk, std::optional<LooseWalk> common_walk)
    : snapshot_(std::move(snapshot)), range_(std::move(range)), packed_(std::move(packed)),
      git_walk_(std::move(git_walk)), common_walk_(std::move(common_walk)),
      git_dir_(store.git_dir()), common_dir_(store.common_dir()),
      namespace_(store.name_space().value_or(std::string())), kind_(store.hash_kind()) {}

// Returns the walk to take from next, or null when both have ended. The chosen walk has its item
// in the lookahead, so `next` can look at it again at no cost.
LooseWalk* OverlayIter::peek_loose() {
    const LooseWalk::Next& own = git_walk_.peek();
    if (!common_walk_) {
        return own ? &git_walk_ : nullptr;
    }
    const LooseWalk::Next& shared = common_walk_->peek();
    if (!shared) {
        return own ? &git_walk_ : nullptr;
    }
    if (!own) {
        return &*common_walk_;
    }
    // An error has no name to compare, so it is passed on at once, the Git directory's first.
    if (!*own) {
        return &git_walk_;
    }
    if (!*shared) {
        return &*common_walk_;
    }
    const std::string& own_name = (*own)->name;
    const std::string& shared_name = (*shared)->name;
    // Taking the shared item here also keeps it from turning up as a second entry on the next
    // call.
    if (own_name == shared_name) {
        // The worktree's own file hides the shared one.
        common_walk_->take();
        return &git_walk_;
    }
    return own_name < shared_name ? &git_walk_ : &*common_walk_;
}

// The outer optional says whether a record has been fetched, the inner one whether there was any
// left. Without packed records the inner one is empty from the start.
const std::optional<Result<PackedRecord>>& OverlayIter::peek_packed() {
    if (!packed_lookahead_) {
        packed_lookahead_ = packed_ ? packed_->next() : std::nullopt;
    }
    return *packed_lookahead_;
}

std::optional<Result<RefEntry>> OverlayIter::next() {
    LooseWalk* loose = peek_loose();
    const auto& packed = peek_packed();
    if (loose == nullptr && !packed) {
        return std::nullopt;
    }
    // A packed error goes out before any name is compared; a loose error does so in the next
    // check.
    if (loose == nullptr || (packed && !*packed)) {
        return take_packed();
    }
    const LooseWalk::Next& item = loose->peek();
    if (!packed || !*item) {
        return take_loose(*loose);
    }
    const std::string& loose_name = (*item)->name;
    std::string_view packed_name = (*packed)->name;
    // The packed record is dropped unseen: with "refs/heads/a" in both sources, only the loose
    // value is yielded and the packed one is not reported later.
    if (loose_name == packed_name) {
        packed_lookahead_.reset();
        return take_loose(*loose);
    }
    if (std::string_view(loose_name) < packed_name) {
        return take_loose(*loose);
    }
    return take_packed();
}

// Requires that `peek_packed` has filled the lookahead with a record or an error; at the end of
// the records there would be nothing to move out.
Result<RefEntry> OverlayIter::take_packed() {
    auto record = std::move(*packed_lookahead_);
    packed_lookahead_.reset();
    if (!*record) {
        return take_error(*record);
    }
    RefEntry entry = RefEntry::from_packed(**record);
    // The namespace comes off only after the merge, which compares names that still carry it.
    entry.strip_namespace(namespace_);
    return entry;
}

Result<RefEntry> OverlayIter::take_loose(LooseWalk& walk) {
    LooseWalk::Next item = walk.take();
    if (!*item) {
        return std::unexpected(error::raise_over(Message("Could not traverse reference directory"),
                                                 std::move(item->error())));
    }
    auto entry = read_loose(**item);
    if (entry) {
        entry->strip_namespace(namespace_);
    }
    return entry;
}

// A file that cannot be read or decoded becomes an error for this one reference; the walks have
// already moved past it, so the next call continues with the following name.
Result<RefEntry> OverlayIter::read_loose(const LooseWalk::Item& item) const {
    auto content = read_loose_reference(item.path);
    if (!content) {
        return std::unexpected(error::raise_over(
            Message("Could not read reference").with("path", error::path_value(item.path)),
            std::move(content.error())));
    }
    auto target = decode_loose_reference(*content, kind_);
    if (!target) {
        // The decode error names the file relative to the directory it came from, trying the Git
        // directory first and then the common one.
        auto relative = path::lies_below(item.path, git_dir_);
        if (!relative) {
            relative = path::lies_below(item.path, common_dir_);
        }
        error::check_invariant(relative.has_value(), "one of our bases contains the path");
        return std::unexpected(
            error::raise_over(ReferenceDecode(std::string(*relative)), std::move(target.error())));
    }
    return RefEntry{item.name, std::move(*target), std::nullopt};
}

Result<OverlayIter> RefStore::iter_prefixed(std::string_view prefix) const {
    // The empty prefix means every reference, which all lie under "refs/";
    // walking the Git directory itself would read the object store.
    std::string full = namespace_.value_or(std::string());
    // The namespace goes in front of the prefix: "refs/namespaces/x/" with "refs/heads/" gives
    // "refs/namespaces/x/refs/heads/". Both walks and the packed search use this one string, so
    // their names can be compared directly.
    full += prefix.empty() ? std::string_view("refs/") : prefix;
    if (auto relative = path::RelativePath::try_from(full); !relative) {
        return std::unexpected(
            error::Error::from_io_error(as_io_error(std::move(relative.error()))));
    }
    // A snapshot the store already holds serves; otherwise only the prefix's
    // range of a sorted file is read, since one prefix of a large file is
    // wanted on every opening and the whole file would cost seconds.
    std::shared_ptr<const PackedSnapshot> snapshot = packed_->current(packed_refs_path());
    std::shared_ptr<const std::string> range;
    if (!snapshot) {
        // When no range can be had, the whole file is loaded instead, and only a failure there
        // ends the call. A null snapshot after that leaves the iteration with loose files alone.
        if (auto read = read_packed_range(packed_refs_path(), options_.hash_kind, full)) {
            range = std::make_shared<const std::string>(std::move(read->records));
        } else {
            auto whole = packed_buffer();
            if (!whole) {
                return take_error(whole);
            }
            snapshot = std::move(*whole);
        }
    }
    std::optional<PackedIter> packed;
    if (snapshot || range) {
        auto iter = snapshot ? snapshot->buffer.iter_prefixed(full)
                             : PackedIter::create(*range, options_.hash_kind, full);
        if (!iter) {
            return std::unexpected(
                error::Error::from_io_error(as_io_error(std::move(iter.error()))));
        }
        packed = std::move(*iter);
    }
    LooseWalk git_walk(iter_root_for_prefix(git_dir_, full, options_.precompose), false);
    // With a separate common directory, its walk skips names that belong to a single worktree, so
    // its own "HEAD" is not reported as this worktree's.
    std::optional<LooseWalk> common_walk;
    if (common_dir_) {
        common_walk.emplace(iter_root_for_prefix(*common_dir_, full, options_.precompose), true);
    }
    return OverlayIter(*this, std::move(snapshot), std::move(range), std::move(packed),
                       std::move(git_walk), std::move(common_walk));
}

// Goes through the merged references, so a loose replacement wins over a packed one for the same
// object.
std::optional<ReplacePairs> collect_replace_refs(const RefStore& store, std::string_view prefix) {
    // Only a prefix below "refs/" can name replace references; any other would
    // walk the object store or leave the repository.
    if (!prefix.starts_with("refs/") || !path::RelativePath::try_from(prefix)) {
        return ReplacePairs{};
    }
    auto iter = store.iter_prefixed(prefix);
    if (!iter) {
        return std::nullopt;
    }
    ReplacePairs pairs;
    while (auto item = iter->next()) {
        // One unreadable reference does not spoil the rest: it is left out and the collection goes
        // on.
        if (!*item) {
            continue;
        }
        const RefEntry& entry = **item;
        const hash::ObjectId* target = entry.id();
        // A symbolic reference has no id and is passed over. The prefix check also guards the
        // `substr` below, which would throw on a name shorter than the prefix.
        if (target == nullptr || !std::string_view(entry.name).starts_with(prefix)) {
            continue;
        }
        // All that follows the prefix must be the id: "refs/replace/" plus a hex id gives a pair,
        // while a name such as "refs/replace/note" is ignored.
        auto replaced =
            hash::ObjectId::from_hex(std::string_view(entry.name).substr(prefix.size()));
        if (replaced) {
            pairs.emplace_back(*replaced, *target);
        }
    }
    return pairs;
}

} // namespace zev::ref
