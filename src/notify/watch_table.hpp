#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "notify/watched_dir.hpp"

namespace zev::notify {

// Every watch of one inotify instance, by watch descriptor and by path. A
// daemon holds one entry per directory of the worktree, so an entry is kept
// small: a directory is its parent's entry plus its own name, the names sit
// in one arena, and the tables index by integers. A directory whose parent
// is not watched (a watch directory of the backend) is entered with its
// whole path.
class WatchTable {
  public:
    using Index = std::uint32_t;
    static constexpr Index kNone = UINT32_MAX;

    // The entry of the directory at `path`, compared component by component.
    std::optional<Index> find(std::string_view path) const;
    // The entry of the directory `name` in the directory of `parent`, whose
    // whole path is `path`.
    std::optional<Index> find_entry(Index parent, std::string_view name,
                                    std::string_view path) const;
    // The entry watched under `wd`.
    std::optional<Index> find_wd(int wd) const;
    bool has_wd(int wd) const { return find_wd(wd).has_value(); }

    // Enters a directory watched under a descriptor that no entry has; with
    // `parent`, as its child `name`, else under its whole `path`.
    Index add(std::optional<Index> parent, std::string_view name, std::string_view path, int wd,
              DirIdentity identity);

    // A watch added for a directory that vanished before it was entered:
    // its records are dropped instead of counting as unknown.
    void abandon(int wd);
    bool abandoned(int wd) const;
    // A descriptor handed out anew is no longer an abandoned one.
    void forget_abandoned(int wd);

    DirIdentity identity(Index entry) const;
    // The path the directory was watched under.
    std::string path(Index entry) const;
    void append_path(Index entry, std::string& out) const;
    std::size_t size() const { return entries_.size(); }

    // Gives the growth room back once a walk is done.
    void shrink_to_fit();

  private:
    struct Entry {
        // The parent's entry; kNone for an entry under its whole path.
        Index parent = kNone;
        // Offset of the name in `names_` (a 16-bit length, then the bytes);
        // for an entry under its whole path, its index in `whole_paths_`.
        std::uint32_t name = 0;
        std::int32_t wd = 0;
        // Index in `devices_`: a tree spans few devices.
        std::uint32_t device = 0;
        std::uint64_t inode = 0;
    };
    static_assert(sizeof(Entry) == 24);

    std::string_view name_of(const Entry& entry) const;
    std::optional<Index> find_child(Index parent, std::string_view name) const;
    std::uint32_t device_slot(std::uint64_t device);
    void place_child(Index entry);
    void grow_children();
    void map_wd(int wd, Index entry);

    std::vector<Entry> entries_;
    std::string names_;
    std::vector<std::string> whole_paths_;
    // The entries under their whole paths, in the order entered.
    std::vector<Index> tops_;
    std::vector<std::uint64_t> devices_;
    // Open addressing over the child entries by (parent, name); kNone is empty.
    std::vector<Index> children_;
    std::size_t child_count_ = 0;
    // By watch descriptor: the kernel numbers an instance's watches upwards
    // from 1, one number per new watch, so a flat vector has about one slot
    // per watch ever added. A number far past that would go to `sparse_wds_`.
    std::vector<Index> by_wd_;
    std::unordered_map<int, Index> sparse_wds_;
};

} // namespace zev::notify
