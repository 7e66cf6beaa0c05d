#pragma once

#include <sys/inotify.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "error/result.hpp"
#include "notify/event_queue.hpp"
#include "notify/mount_table.hpp"
#include "notify/path_order.hpp"
#include "notify/watch_root.hpp"
#include "notify/watch_table.hpp"
#include "notify/watched_dir.hpp"
#include "utils/fd.hpp"

namespace zev::notify {

// The events every watch asks for; the kernel refuses non-directories and
// symbolic links (IN_ONLYDIR, IN_DONT_FOLLOW).
inline constexpr std::uint32_t kWatchMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                            IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_DELETE_SELF |
                                            IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
static_assert(kWatchMask == 0x03000FCE);

// Bytes read from the inotify descriptor per call.
inline constexpr std::size_t kInotifyReadSize = 65'536;

// Bytes of directory entries fetched per listing call.
inline constexpr std::size_t kListingBufferSize = 65'536;

// One inotify instance with the watches of a watch set, the mount snapshot
// that certifies them and the producer handle its changes go to. Lives on
// the worker thread only.
class InotifyBackend {
  public:
    // Resolves the roots, takes the mount snapshot, creates the instance,
    // installs every watch and checks coverage once.
    static Result<InotifyBackend> create(std::span<const WatchRoot> roots,
                                         std::shared_ptr<QueueHandle> queue);

    InotifyBackend(InotifyBackend&&) noexcept = default;
    InotifyBackend& operator=(InotifyBackend&&) noexcept = default;

    // Reads one buffer of records and pushes its changes; true when the
    // record of `marker` was among them. An error only when the descriptor
    // cannot be read; lost coverage travels through the queue.
    Result<bool> read_events(std::optional<std::string_view> marker);

    // Every watch directory still carries its watch on the same directory,
    // and the relevant mount lines are unchanged.
    Result<void> check_coverage() const;

    // Watches `path` and, when recursive, every directory below it. With
    // `found`, every entry the walk meets is also reported there as created:
    // a directory that appeared after the watches were in place may already
    // hold entries whose own events came before its watch.
    Result<void> install_watches(std::string_view path, bool recursive,
                                 std::vector<ChangeEvent>* found = nullptr);

    // Marks the backend broken and reports the loss through the queue.
    void lose_coverage(error::Error error);

    int fd() const { return inotify_.get(); }
    bool broken() const { return broken_; }
    const MountSnapshot& mounts() const { return mounts_; }
    const std::shared_ptr<QueueHandle>& queue() const { return queue_; }
    // The recorded watch of a watched directory, if any.
    std::optional<WatchedDir> watched_dir(std::string_view path) const;
    std::size_t watch_count() const { return watches_.size(); }

  private:
    InotifyBackend() = default;

    bool is_watch_dir(std::string_view path) const { return watch_dir_table_.contains(path); }
    // A recursive root strictly above `path`.
    bool has_recursive_ancestor(std::string_view path) const;
    bool should_queue(std::string_view path) const;
    // A directory still to visit in a walk: its path, and its parent's entry
    // with the offset of its own name in the path when it has one.
    struct PendingDir {
        std::string path;
        std::optional<WatchTable::Index> parent;
        std::size_t name_at = 0;
    };
    // The entry of a directory met by a walk, if it is watched already.
    std::optional<WatchTable::Index> known_dir(const PendingDir& dir) const;
    // Watches one directory not yet in the table; none when it vanished
    // first (its removal then reaches us through its parent's watch). With
    // `listing`, the directory is also opened there for its listing.
    Result<std::optional<WatchTable::Index>> add_watch(const PendingDir& dir,
                                                       utils::OwnedFd* listing);
    // A directory met again at a recorded path must still be the recorded
    // one; false when it vanished.
    Result<bool> recheck_known_dir(const std::string& path, WatchTable::Index entry) const;
    // Lists the directory of `entry` at `path` (through `opened` when it is
    // open already) and pushes its subdirectories.
    Result<void> enumerate(const std::string& path, WatchTable::Index entry, utils::OwnedFd opened,
                           std::vector<PendingDir>& stack, std::vector<ChangeEvent>* found);
    void abandon(int wd);

    MountSnapshot mounts_;
    utils::OwnedFd inotify_;
    std::shared_ptr<QueueHandle> queue_;
    WatchTable watches_;
    PathMap<bool> root_table_;
    WatchDirTable watch_dir_table_;
    std::unique_ptr<char[]> read_buffer_;
    std::unique_ptr<char[]> listing_buffer_;
    bool broken_ = false;
};

} // namespace zev::notify
