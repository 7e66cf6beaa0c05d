#pragma once

#include <sys/inotify.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "error/result.hpp"
#include "notify/event_queue.hpp"
#include "notify/mount_table.hpp"
#include "notify/path_order.hpp"
#include "notify/watch_root.hpp"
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
    const WatchedDir* watched_dir(std::string_view path) const;
    std::size_t watch_count() const { return watch_table_.size(); }

  private:
    InotifyBackend() = default;

    bool is_watch_dir(std::string_view path) const { return watch_dir_table_.contains(path); }
    // A recursive root strictly above `path`.
    bool has_recursive_ancestor(std::string_view path) const;
    bool should_queue(std::string_view path) const;
    // Watches one directory not yet in the tables, entering it at `slot`
    // (its place in `dir_table_`); false when it vanished first (its removal
    // then reaches us through its parent's watch). With `listing`, the
    // directory is also opened there for its listing.
    Result<bool> add_watch(const std::string& path, PathMap<int>::iterator slot,
                           utils::OwnedFd* listing);
    // A directory met again at a recorded path must still be the recorded
    // one; false when it vanished.
    Result<bool> recheck_known_dir(const std::string& path) const;
    // Lists `path` (through `opened` when it is open already) and pushes its
    // subdirectories.
    Result<void> enumerate(const std::string& path, utils::OwnedFd opened,
                           std::vector<std::string>& stack, std::vector<ChangeEvent>* found);
    void abandon(int wd);

    MountSnapshot mounts_;
    utils::OwnedFd inotify_;
    std::shared_ptr<QueueHandle> queue_;
    std::map<int, WatchedDir> watch_table_;
    PathMap<int> dir_table_;
    PathMap<bool> root_table_;
    WatchDirTable watch_dir_table_;
    // Watches added for directories that vanished before they were recorded;
    // their records are dropped instead of counting as unknown.
    std::set<int> abandoned_;
    std::unique_ptr<char[]> read_buffer_;
    std::unique_ptr<char[]> listing_buffer_;
    bool broken_ = false;
};

} // namespace zev::notify
