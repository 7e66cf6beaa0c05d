/*
 * Maps inotify watch numbers and paths to directory entries held in compact form. Entries live in
 * one vector and are referred to by index; a child stores its parent's index and its own name, a
 * top its whole path, so full paths are rebuilt by walking up the parents. An open-addressing hash
 * table finds a child by parent and name, and a lookup by path starts at a matching top and goes
 * down through it. Entries are appended and not removed here; abandoning a watch number only
 * changes what that number maps to.
 */
#include "notify/watch_table.hpp"

#include <algorithm>
#include <cstring>
#include <functional>

#include "error/panic.hpp"
#include "path/components.hpp"

namespace zev::notify {

namespace {

constexpr WatchTable::Index kAbandoned = WatchTable::kNone - 1;
// Most entries a table can hold: two index values are reserved.
constexpr std::size_t kMaxEntries = kAbandoned;
// Wider than any name a directory listing or inotify record can carry.
constexpr std::size_t kMaxChildName = UINT16_MAX;

// Mixing in the parent spreads a name such as "src" that occurs below many directories; by name
// alone they would all probe the same run of slots.
std::size_t child_hash(WatchTable::Index parent, std::string_view name) {
    std::size_t h = std::hash<std::string_view>{}(name);
    return h ^ (static_cast<std::size_t>(parent) * 0x9E3779B97F4A7C15ULL + (h >> 7));
}

} // namespace

// For a top, `name` is an index into whole_paths_; for a child it is a byte offset into names_,
// where a two-byte length precedes the text. The view points into that storage, so a later add()
// may leave it dangling.
std::string_view WatchTable::name_of(const Entry& entry) const {
    if (entry.parent == kNone) {
        return whole_paths_[entry.name];
    }
    std::uint16_t length = 0;
    std::memcpy(&length, names_.data() + entry.name, sizeof length);
    return std::string_view(names_).substr(entry.name + sizeof length, length);
}

// Probes linearly from the hashed slot. The mask needs a power-of-two size, and the loop ends
// because add() keeps at least a fifth of the slots empty.
std::optional<WatchTable::Index> WatchTable::find_child(Index parent, std::string_view name) const {
    if (children_.empty()) {
        return std::nullopt;
    }
    std::size_t mask = children_.size() - 1;
    for (std::size_t slot = child_hash(parent, name) & mask;; slot = (slot + 1) & mask) {
        Index candidate = children_[slot];
        if (candidate == kNone) {
            return std::nullopt;
        }
        const Entry& entry = entries_[candidate];
        if (entry.parent == parent && name_of(entry) == name) {
            return candidate;
        }
    }
}

// A path that fails below one top is tried under the next, since a nested directory may be a top
// of its own.
std::optional<WatchTable::Index> WatchTable::find(std::string_view path) const {
    for (Index top : tops_) {
        auto rest = path::lies_below(path, whole_paths_[entries_[top].name]);
        if (!rest) {
            continue;
        }
        std::optional<Index> at = top;
        path::Components components(*rest);
        while (at) {
            auto component = components.next();
            if (!component) {
                return at;
            }
            at = find_child(*at, component->text);
        }
    }
    return std::nullopt;
}

std::optional<WatchTable::Index> WatchTable::find_entry(Index parent, std::string_view name,
                                                        std::string_view path) const {
    if (auto child = find_child(parent, name)) {
        return child;
    }
    // A watch directory below another one is entered under its whole path
    // when it was watched before its parent.
    for (Index top : tops_) {
        if (path::components_equal(whole_paths_[entries_[top].name], path)) {
            return top;
        }
    }
    return std::nullopt;
}

// An abandoned number gives the same answer as an unknown one, so a caller that must tell them
// apart asks abandoned() first.
std::optional<WatchTable::Index> WatchTable::find_wd(int wd) const {
    Index entry = kNone;
    if (wd >= 0 && static_cast<std::size_t>(wd) < by_wd_.size()) {
        entry = by_wd_[static_cast<std::size_t>(wd)];
    } else if (auto sparse = sparse_wds_.find(wd); sparse != sparse_wds_.end()) {
        entry = sparse->second;
    }
    if (entry == kNone || entry == kAbandoned) {
        return std::nullopt;
    }
    return entry;
}

bool WatchTable::abandoned(int wd) const {
    if (wd >= 0 && static_cast<std::size_t>(wd) < by_wd_.size()) {
        return by_wd_[static_cast<std::size_t>(wd)] == kAbandoned;
    }
    auto sparse = sparse_wds_.find(wd);
    return sparse != sparse_wds_.end() && sparse->second == kAbandoned;
}

void WatchTable::abandon(int wd) {
    map_wd(wd, kAbandoned);
}

void WatchTable::forget_abandoned(int wd) {
    if (abandoned(wd)) {
        map_wd(wd, kNone);
    }
}

void WatchTable::map_wd(int wd, Index entry) {
    if (wd >= 0 && static_cast<std::size_t>(wd) < by_wd_.size()) {
        by_wd_[static_cast<std::size_t>(wd)] = entry;
        return;
    }
    // Numbers come in ascending order; only one far beyond the count of
    // watches added so far would leave the flat vector mostly empty.
    std::size_t limit = 2 * (entries_.size() + sparse_wds_.size()) + 4096;
    // With 100 entries and no sparse numbers the limit is 2 * 100 + 4096 = 4296: number 4296 still
    // extends the vector, 4297 goes to the map.
    if (wd >= 0 && static_cast<std::size_t>(wd) <= limit) {
        by_wd_.resize(static_cast<std::size_t>(wd) + 1, kNone);
        by_wd_[static_cast<std::size_t>(wd)] = entry;
        return;
    }
    sparse_wds_[wd] = entry;
}

// Entries hold a small slot number in place of the full device. The search starts at the newest
// device; with two known, a hit on the second gives 2 - 1 = 1.
std::uint32_t WatchTable::device_slot(std::uint64_t device) {
    auto known = std::find(devices_.rbegin(), devices_.rend(), device);
    if (known != devices_.rend()) {
        return static_cast<std::uint32_t>(devices_.rend() - known - 1);
    }
    devices_.push_back(device);
    return static_cast<std::uint32_t>(devices_.size() - 1);
}

WatchTable::Index WatchTable::add(std::optional<Index> parent, std::string_view name,
                                  std::string_view path, int wd, DirIdentity identity) {
    // Far more watches than the kernel hands out to one user.
    error::check_invariant(entries_.size() < kMaxEntries, "watch table has room for the entry");
    Entry entry{.wd = wd, .device = device_slot(identity.device), .inode = identity.inode};
    // A name too long for the two-byte length falls back to a top with its whole path, as does an
    // entry without a parent.
    if (parent && name.size() <= kMaxChildName) {
        entry.parent = *parent;
        entry.name = static_cast<std::uint32_t>(names_.size());
        auto length = static_cast<std::uint16_t>(name.size());
        names_.append(reinterpret_cast<const char*>(&length), sizeof length);
        names_.append(name);
    } else {
        entry.name = static_cast<std::uint32_t>(whole_paths_.size());
        whole_paths_.emplace_back(path);
    }
    auto index = static_cast<Index>(entries_.size());
    entries_.push_back(entry);
    if (entry.parent == kNone) {
        tops_.push_back(index);
    } else {
        // Grows beyond four fifths full: 64 slots take 51 children (51 * 5 = 255, against 256),
        // and the 52nd doubles them first. place_child reads the entry and its name, so both are
        // stored by now.
        if ((child_count_ + 1) * 5 > children_.size() * 4) {
            grow_children();
        }
        place_child(index);
        ++child_count_;
    }
    map_wd(wd, index);
    return index;
}

void WatchTable::place_child(Index index) {
    const Entry& entry = entries_[index];
    std::size_t mask = children_.size() - 1;
    std::size_t slot = child_hash(entry.parent, name_of(entry)) & mask;
    while (children_[slot] != kNone) {
        slot = (slot + 1) & mask;
    }
    children_[slot] = index;
}

// A slot depends on the table size, so every child is placed anew; doubling from 64 keeps the size
// a power of two.
void WatchTable::grow_children() {
    std::vector<Index> old = std::move(children_);
    children_.assign(std::max<std::size_t>(64, old.size() * 2), kNone);
    for (Index index : old) {
        if (index != kNone) {
            place_child(index);
        }
    }
}

DirIdentity WatchTable::identity(Index index) const {
    const Entry& entry = entries_[index];
    return DirIdentity{.device = devices_[entry.device], .inode = entry.inode};
}

void WatchTable::append_path(Index index, std::string& out) const {
    // The length first, then the names from the entry up, written backwards.
    std::size_t below_top = 0;
    Index at = index;
    for (; entries_[at].parent != kNone; at = entries_[at].parent) {
        below_top += 1 + name_of(entries_[at]).size();
    }
    std::string_view top = name_of(entries_[at]);
    std::size_t start = out.size();
    // A top ending in its separator ("/") needs none before its first name.
    std::size_t top_length = below_top > 0 && top.ends_with('/') ? top.size() - 1 : top.size();
    // For "b" below "a" below "/", below_top is 2 + 2 = 4 and top_length 0, giving "/a/b"; the
    // entry "/" alone keeps its length of 1.
    out.resize(start + top_length + below_top);
    std::memcpy(out.data() + start, top.data(), top_length);
    std::size_t end = out.size();
    for (at = index; entries_[at].parent != kNone; at = entries_[at].parent) {
        std::string_view name = name_of(entries_[at]);
        end -= name.size();
        std::memcpy(out.data() + end, name.data(), name.size());
        out[--end] = '/';
    }
}

std::string WatchTable::path(Index index) const {
    std::string out;
    append_path(index, out);
    return out;
}

void WatchTable::shrink_to_fit() {
    entries_.shrink_to_fit();
    names_.shrink_to_fit();
    by_wd_.shrink_to_fit();
    tops_.shrink_to_fit();
    whole_paths_.shrink_to_fit();
}

} // namespace zev::notify
