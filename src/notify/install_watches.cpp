/*
 * Walks directories from a start path and puts an inotify watch on each one, recording it in the
 * watch table. The walk keeps an explicit stack: a directory taken from it is either rechecked
 * against its table entry or given a new watch, and a recursive walk then lists it and pushes its
 * subdirectories. The watch goes in before the listing is read, so an entry created meanwhile
 * turns up in the listing, as an event, or in both. Since the kernel takes a path for a watch, the
 * directory's device and inode are compared before and after the call.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/result.hpp"
#include "notify/inotify_backend.hpp"
#include "notify/limit_error.hpp"
#include "path/components.hpp"
#include "path/path_buffer.hpp"

namespace zev::notify {

namespace {

error::Error watch_failure(const std::string& path, int code) {
    error::Message top("could not install inotify watch for " + path_text(path));
    if (code == ENOSPC) {
        // The kernel says "no space" when the per-user watch limit is reached.
        return limit_reached(std::move(top), code, "watch", "fs.inotify.max_user_watches");
    }
    return error::raise_over(std::move(top), error::IoError::from_errno(code));
}

// A file or symbolic link that took the directory's place gives ENOTDIR or ELOOP rather than
// ENOENT, and for the walk the directory is gone just the same.
bool is_gone(int code) {
    return code == ENOENT || code == ENOTDIR || code == ELOOP;
}

// O_NOFOLLOW refuses a symbolic link as the last component, as IN_DONT_FOLLOW does for the watch,
// so both treat the same path alike. Links in earlier components are still followed.
utils::OwnedFd open_dir(const std::string& dir) {
    return utils::OwnedFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The identity of the directory at `dir` before its watch is added, read
// from the directory opened for its listing: the listing then reads the very
// directory the identity checks vouch for, and the path is resolved once
// less. Whatever keeps it from being opened is left to the path's own
// look-up to tell (and met again when the listing opens it).
DirProbe open_and_probe(const std::string& dir, utils::OwnedFd& listing) {
    // With a NUL inside, c_str() would end early and open a shorter path, so such a path goes
    // straight to probe_dir.
    if (!has_nul(dir)) {
        utils::OwnedFd fd = open_dir(dir);
        struct stat st {};
        // The descriptor is handed over only together with an identity read from it; otherwise it
        // closes here and `listing` stays empty, which enumerate() takes as a request to open the
        // directory itself.
        if (fd && ::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) {
            listing = std::move(fd);
            return DirProbe{.status = DirProbe::Status::Directory,
                            .identity = DirIdentity{.device = st.st_dev, .inode = st.st_ino}};
        }
    }
    return probe_dir(dir);
}

} // namespace

Result<void> InotifyBackend::install_watches(std::string_view start, bool recursive,
                                             std::vector<ChangeEvent>* found) {
    std::vector<PendingDir> stack;
    stack.push_back(PendingDir{.path = std::string(start), .parent = std::nullopt, .name_at = 0});
    // Entered below its parent's entry when the parent is watched under the
    // very path it extends.
    auto up = path::parent(start);
    auto last = path::last_component(start);
    if (up && last && last->kind == path::ComponentKind::Name) {
        if (auto parent = watches_.find(*up)) {
            std::string joined = watches_.path(*parent);
            path::push(joined, last->text);
            // For "/w/a" below a watched "/w" the joined path is equal, and the name starts at 4 -
            // 1 = 3. A start path spelled differently from the joined one stays without a parent
            // and is looked up by its whole path, because name_at would not fit the recorded
            // spelling.
            if (joined == start) {
                stack.back().parent = parent;
                stack.back().name_at = start.size() - last->text.size();
            }
        }
    }
    while (!stack.empty()) {
        PendingDir dir = std::move(stack.back());
        stack.pop_back();
        // A directory about to be listed is opened before its watch is added.
        utils::OwnedFd listing;
        // A directory can be in the table already, for instance from an earlier walk over the same
        // tree. It is still listed again in a recursive walk, so new subdirectories below it are
        // found.
        std::optional<WatchTable::Index> entry = known_dir(dir);
        if (entry) {
            auto same = recheck_known_dir(dir.path, *entry);
            if (!same) {
                return take_error(same);
            }
            // Vanished below a watched parent: nothing to list, and the rest of the stack goes on.
            if (!*same) {
                continue;
            }
        } else {
            auto added = add_watch(dir, recursive ? &listing : nullptr);
            if (!added) {
                return take_error(added);
            }
            // Empty when the directory vanished before it could be watched; the test below then
            // skips the listing.
            entry = *added;
        }
        if (entry && recursive) {
            if (auto listed = enumerate(dir.path, *entry, std::move(listing), stack, found);
                !listed) {
                return take_error(listed);
            }
        }
    }
    // An error leaves the loop at once, and the watches added up to then stay in the table and in
    // the kernel.
    return {};
}

std::optional<WatchTable::Index> InotifyBackend::known_dir(const PendingDir& dir) const {
    if (dir.parent) {
        // With path "/w/a/b" and name_at 5 this looks for "b" below the entry of "/w/a".
        return watches_.find_entry(*dir.parent, std::string_view(dir.path).substr(dir.name_at),
                                   dir.path);
    }
    return watches_.find(dir.path);
}

Result<bool> InotifyBackend::recheck_known_dir(const std::string& dir,
                                               WatchTable::Index entry) const {
    DirProbe probe = probe_dir(dir);
    if (probe.status != DirProbe::Status::Directory) {
        // A vanished directory is tolerated only below a watch directory. When a watch directory
        // itself is missing, the caller's request cannot be met, so that is an error.
        if (probe.vanished() && !is_watch_dir(dir)) {
            return false; // its own watch reports the loss
        }
        return std::unexpected(probe_error(probe, dir));
    }
    if (probe.identity != watches_.identity(entry)) {
        // Another directory now stands where a watched one was: it has no watch.
        return std::unexpected(
            error::make_error(error::Message("inotify directory coverage changed at " +
                                             path_text(dir) + "; reinstall watches")
                                  .with_class(error::ErrorClass::conflict())));
    }
    return true;
}

Result<std::optional<WatchTable::Index>> InotifyBackend::add_watch(const PendingDir& pending,
                                                                   utils::OwnedFd* listing) {
    const std::string& dir = pending.path;
    // A directory below a watch directory that disappears mid-walk is not a
    // failure: its parent was watched before it was listed.
    bool may_vanish = !is_watch_dir(dir);
    DirProbe before = listing != nullptr ? open_and_probe(dir, *listing) : probe_dir(dir);
    if (before.status != DirProbe::Status::Directory) {
        if (before.vanished() && may_vanish) {
            return std::nullopt;
        }
        return std::unexpected(probe_error(before, dir));
    }
    // The kernel call reads a C string and would stop at the NUL, watching some other path.
    if (has_nul(dir)) {
        return std::unexpected(error::raise_over(
            error::Message("could not install inotify watch for " + path_text(dir)),
            nul_byte_error()));
    }
    int wd = ::inotify_add_watch(inotify_.get(), dir.c_str(), kWatchMask);
    if (wd < 0) {
        int code = errno;
        if (is_gone(code) && may_vanish) {
            return std::nullopt;
        }
        return std::unexpected(watch_failure(dir, code));
    }
    // The kernel has just handed this number out for a live watch, so an abandon() recorded for it
    // earlier no longer applies.
    watches_.forget_abandoned(wd);
    // inotify returns the existing number when the same inode is watched again. A number already
    // in the table therefore means that two paths lead to one directory, as with a bind mount, and
    // its events could not be told apart by path.
    if (watches_.has_wd(wd)) {
        return std::unexpected(error::make_error(
            error::Message("inotify directory aliases are not supported: " + path_text(dir))
                .with_class(error::ErrorClass::unsupported())));
    }
    // inotify_add_watch resolved the path on its own, so the directory may have been swapped since
    // the first probe. Differing identities mean that the watch may sit on another directory than
    // the one opened for listing.
    DirProbe after = probe_dir(dir);
    if (after.status != DirProbe::Status::Directory) {
        if (after.vanished() && may_vanish) {
            // The directory may have been moved away rather than deleted, in which case its watch
            // would live on under a path that no longer holds.
            abandon(wd);
            return std::nullopt;
        }
        return std::unexpected(probe_error(after, dir));
    }
    if (after.identity != before.identity) {
        return std::unexpected(error::make_error(
            error::Message("directory changed while installing inotify watch: " + path_text(dir))
                .with_class(error::ErrorClass::conflict())));
    }
    std::string_view name = std::string_view(dir).substr(pending.name_at);
    return watches_.add(pending.parent, name, dir, wd, before.identity);
}

// The result of the removal is ignored, since the kernel drops the watch by itself when the
// directory is deleted. The table still notes the number because records for it, IN_IGNORED among
// them, may be waiting to be read.
void InotifyBackend::abandon(int wd) {
    ::inotify_rm_watch(inotify_.get(), wd);
    watches_.abandon(wd);
}

Result<void> InotifyBackend::enumerate(const std::string& dir, WatchTable::Index entry,
                                       utils::OwnedFd fd, std::vector<PendingDir>& stack,
                                       std::vector<ChangeEvent>* found) {
    // No descriptor comes in for a directory that was already known, or when the earlier attempt
    // to open it failed; opening it here also gives the errno to report.
    if (!fd) {
        fd = open_dir(dir);
        if (!fd) {
            int code = errno;
            if (is_gone(code) && !is_watch_dir(dir)) {
                return {}; // vanished after its watch was added; that watch reports it
            }
            return std::unexpected(error::raise_over(
                error::Message("could not enumerate watched directory " + path_text(dir)),
                error::IoError::from_errno(code)));
        }
    }
    // One buffer serves all listings. That works because subdirectories are pushed on the stack
    // and not listed from within this loop.
    char* buffer = listing_buffer_.get();
    for (;;) {
        ssize_t got = ::getdents64(fd.get(), buffer, kListingBufferSize);
        if (got < 0) {
            return std::unexpected(error::raise_over(
                error::Message("could not read watched directory " + path_text(dir)),
                error::IoError::last_os_error()));
        }
        if (got == 0) {
            return {};
        }
        for (std::size_t offset = 0; offset < static_cast<std::size_t>(got);) {
            const char* record = buffer + offset;
            unsigned short length = 0;
            unsigned char type = DT_UNKNOWN;
            std::memcpy(&length, record + offsetof(struct dirent64, d_reclen), sizeof length);
            std::memcpy(&type, record + offsetof(struct dirent64, d_type), sizeof type);
            const char* name_start = record + offsetof(struct dirent64, d_name);
            // The record length includes padding after the name, so the name ends at its NUL. With
            // d_name at offset 19, the name "a" sits in a 24-byte record: at most 5 bytes are
            // searched and 1 is kept.
            std::string_view name(
                name_start, ::strnlen(name_start, length - offsetof(struct dirent64, d_name)));
            // Advanced before the checks below, so that a `continue` moves on to the next record.
            offset += length;
            if (name == "." || name == "..") {
                continue;
            }
            if (type == DT_UNKNOWN) {
                // Some file systems leave the type out of their listings.
                struct stat st {};
                // Looked up relative to the open descriptor, so the entry is the one in the listed
                // directory even if its path has changed. A link to a directory is not followed
                // and counts as no directory.
                if (::fstatat(fd.get(), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno == ENOENT) {
                        continue;
                    }
                    return std::unexpected(error::make_error(error::IoError::last_os_error()));
                }
                // Only directory or not matters from here on, so DT_REG stands for all other
                // types.
                type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
            }
            std::string child = path::join(dir, name);
            if (found != nullptr) {
                found->push_back(ChangeEvent{.paths = {child},
                                             .path_kind = type == DT_DIR ? PathKind::Directory
                                                                         : PathKind::Unknown,
                                             .change_kind = ChangeKind::Created});
            }
            if (type == DT_DIR) {
                // Taken before `child` is moved from: "/w/a/b" with name "b" gives 6 - 1 = 5.
                std::size_t name_at = child.size() - name.size();
                stack.push_back(
                    PendingDir{.path = std::move(child), .parent = entry, .name_at = name_at});
            }
        }
    }
}

} // namespace zev::notify
