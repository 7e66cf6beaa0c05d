/*
 * Opens an object store and takes snapshots of its loaded indexes. `Store::at` settles the current
 * directory, checks the objects directory, works out the number of index slots and sorts the
 * replacements before it builds the store. The slot number comes from `slot_count`, which takes a
 * given number as it is or counts the pack indexes on disk and scales them with
 * `Store::count_from_disk`. `collect_snapshot_indices` reads the slots through their swappable
 * pointers, without the store's write lock.
 */
#include "odb/store/store.hpp"

#include <algorithm>
#include <cmath>

#include <sys/stat.h>

#include <fmt/format.h>

#include "bstr/utf8.hpp"
#include "error/panic.hpp"
#include "error/result.hpp"
#include "odb/alternate/resolve.hpp"
#include "odb/load_index/index_files.hpp"
#include "path/os_path.hpp"
#include "trace/span.hpp"
#include "utils/file_io.hpp"

namespace zev::odb {

namespace {

using error::IoError;
using error::IoErrorKind;

// Converting a float outside the range of `std::size_t` is undefined in C++, hence the tests
// before the cast. NaN and negatives become 0, 2^64 and above become the maximum, and 35.2 is cut
// to 35.
std::size_t saturating_size(float value) {
    constexpr float kLimit = 18446744073709551616.0F; // 2^64
    if (std::isnan(value) || value <= 0.0F) {
        return 0;
    }
    if (value >= kLimit) {
        return SIZE_MAX;
    }
    return static_cast<std::size_t>(value);
}

// The number of pack indexes in the objects directory and its alternates;
// none when they cannot be read.
std::optional<std::size_t> count_index_files(const std::string& objects_dir,
                                             const std::string& current_dir) {
    auto dirs = alternate::resolve(objects_dir, current_dir);
    if (!dirs) {
        return std::nullopt;
    }
    // Put in front so that the store's own packs count along with those of its alternates.
    dirs->insert(dirs->begin(), objects_dir);
    auto files = load_index::count_index_files(*dirs);
    if (!files) {
        return std::nullopt;
    }
    return *files;
}

std::size_t slot_count(const SlotCount& slots, const std::string& objects_dir,
                       const std::string& current_dir) {
    if (const auto* given = std::get_if<SlotCount::Given>(&slots.value)) {
        return given->count;
    }
    const auto& rule = std::get<SlotCount::FromDiskState>(slots.value);
    // The count only sizes the slot table: a repository whose alternates or
    // pack directories cannot be read, or that holds more pack indexes than
    // slots allow, still opens with the minimum.
    auto files = count_index_files(objects_dir, current_dir);
    if (!files) {
        return rule.minimum;
    }
    std::size_t count = Store::count_from_disk(*files, rule);
    // `count_from_disk` can hand back a plain file count above the limit: 40000 indexes give
    // 40000, and the minimum is used here instead.
    return count > kMaxSlots ? rule.minimum : count;
}

} // namespace

SlotCount SlotCount::for_trust(bool full_trust) {
    if (full_trust) {
        return SlotCount{FromDiskState{1.1F, 32}};
    }
    return SlotCount{Given{32}};
}

std::size_t Store::count_from_disk(std::size_t index_files, SlotCount::FromDiskState rule) {
    std::size_t scaled = saturating_size(static_cast<float>(index_files) * rule.multiplier);
    std::size_t count = std::max(scaled, rule.minimum);
    // The spare room is given up when scaling breaks the limit: 30000 indexes times 1.1 would be
    // 33000, so 30000 is returned. With the same multiplier and a minimum of 32, 100 indexes give
    // 110 and 10 give 32.
    return count > kMaxSlots ? index_files : count;
}

Store::Store(std::string objects_dir, std::string current_dir, hash::HashKind hash_kind,
             std::vector<ReplacementPair> replacements, StoreOptions options, std::size_t slots)
    : objects_dir_(std::move(objects_dir)), current_dir_(std::move(current_dir)),
      replacements_(std::move(replacements)), options_(std::move(options)), hash_kind_(hash_kind),
      slot_map_(std::make_shared<SlotMap>(slots)) {}

error::IoResult<std::shared_ptr<Store>> Store::at(std::string objects_dir, hash::HashKind hash_kind,
                                                  std::vector<ReplacementPair> replacements,
                                                  StoreOptions options) {
    trace::Span span("zev_odb::Store::at()", "zev_odb::store_impls::dynamic::init");
    std::string current_dir;
    if (options.current_dir) {
        current_dir = *options.current_dir;
    } else {
        auto cwd = utils::current_dir();
        if (!cwd) {
            return take_error(cwd);
        }
        current_dir = std::move(*cwd);
    }

    struct stat st {};
    // `stat` runs only on a path that passed the first check. It follows symbolic links, so a link
    // to a directory is accepted.
    if (!path::check_os_path(objects_dir) || ::stat(objects_dir.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
        return std::unexpected(
            IoError::with_text(IoErrorKind::Other, fmt::format("\"{}\" wasn't a directory",
                                                               bstr::to_lossy_utf8(objects_dir))));
    }

    std::size_t slots = slot_count(options.slots, objects_dir, current_dir);
    // Catches given counts, which can reach 65535, and a minimum set above the limit.
    if (slots > kMaxSlots) {
        return std::unexpected(IoError::with_text(
            IoErrorKind::Other, fmt::format("Cannot use more than 2^15-1 slots, got {}", slots)));
    }

    // Stable, so pairs with the same first id keep the caller's order; none are dropped.
    std::stable_sort(
        replacements.begin(), replacements.end(),
        [](const ReplacementPair& a, const ReplacementPair& b) { return a.first < b.first; });

    return std::make_shared<Store>(std::move(objects_dir), std::move(current_dir), hash_kind,
                                   std::move(replacements), std::move(options), slots);
}

std::vector<SnapshotIndex> Store::collect_snapshot_indices(const SlotMap& map) {
    std::vector<SnapshotIndex> out;
    for (std::size_t slot : map.slot_indices) {
        error::check_invariant(slot < map.slots->size(), "slot number beyond the slot list");
        // The loaded pointer keeps the content alive during the copy, even if another thread swaps
        // the slot meanwhile. Empty slots are skipped: numbers 4, 0, 7 with slot 0 empty give
        // entries for 4 and 7.
        std::shared_ptr<const SlotContent> content = (*map.slots)[slot].content.load();
        if (content) {
            out.push_back(SnapshotIndex{slot, *content});
        }
    }
    return out;
}

} // namespace zev::odb
