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
#include "path/path_buffer.hpp"

namespace zev::notify {

namespace {

error::Error watch_failure(const std::string& path, int code) {
    error::Message top("could not install inotify watch for " + path_text(path));
    if (code == ENOSPC) {
        // The kernel says "no space" when the per-user watch limit is reached.
        return error::Exn(error::IoError::from_errno(code))
            .raise(error::Message("inotify watch limit reached; raise the sysctl "
                                  "fs.inotify.max_user_watches")
                       .with_class(error::ErrorClass::resource_exhaustion(
                           error::ResourceKind::AllocationLimit)))
            .raise(std::move(top))
            .into_error();
    }
    return error::raise_over(std::move(top), error::IoError::from_errno(code));
}

bool is_gone(int code) {
    return code == ENOENT || code == ENOTDIR || code == ELOOP;
}

utils::OwnedFd open_dir(const std::string& dir) {
    return utils::OwnedFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The identity of the directory at `dir` before its watch is added, read
// from the directory opened for its listing: the listing then reads the very
// directory the identity checks vouch for, and the path is resolved once
// less. Whatever keeps it from being opened is left to the path's own
// look-up to tell (and met again when the listing opens it).
DirProbe open_and_probe(const std::string& dir, utils::OwnedFd& listing) {
    if (!has_nul(dir)) {
        utils::OwnedFd fd = open_dir(dir);
        struct stat st {};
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
    std::vector<std::string> stack;
    stack.emplace_back(start);
    while (!stack.empty()) {
        std::string dir = std::move(stack.back());
        stack.pop_back();
        auto slot = dir_table_.lower_bound(dir);
        bool known = slot != dir_table_.end() && !dir_table_.key_comp()(dir, slot->first);
        // A directory about to be listed is opened before its watch is added.
        utils::OwnedFd listing;
        Result<bool> present =
            known ? recheck_known_dir(dir) : add_watch(dir, slot, recursive ? &listing : nullptr);
        if (!present) {
            return take_error(present);
        }
        if (*present && recursive) {
            if (auto listed = enumerate(dir, std::move(listing), stack, found); !listed) {
                return take_error(listed);
            }
        }
    }
    return {};
}

Result<bool> InotifyBackend::recheck_known_dir(const std::string& dir) const {
    DirProbe probe = probe_dir(dir);
    if (probe.status != DirProbe::Status::Directory) {
        if (probe.vanished() && !is_watch_dir(dir)) {
            return false; // its own watch reports the loss
        }
        return std::unexpected(probe_error(probe, dir));
    }
    if (probe.identity != watched_dir(dir)->identity) {
        // Another directory now stands where a watched one was: it has no watch.
        return std::unexpected(
            error::make_error(error::Message("inotify directory coverage changed at " +
                                             path_text(dir) + "; reinstall watches")
                                  .with_class(error::ErrorClass::conflict())));
    }
    return true;
}

Result<bool> InotifyBackend::add_watch(const std::string& dir, PathMap<int>::iterator slot,
                                       utils::OwnedFd* listing) {
    // A directory below a watch directory that disappears mid-walk is not a
    // failure: its parent was watched before it was listed.
    bool may_vanish = !is_watch_dir(dir);
    DirProbe before = listing != nullptr ? open_and_probe(dir, *listing) : probe_dir(dir);
    if (before.status != DirProbe::Status::Directory) {
        if (before.vanished() && may_vanish) {
            return false;
        }
        return std::unexpected(probe_error(before, dir));
    }
    if (has_nul(dir)) {
        return std::unexpected(error::raise_over(
            error::Message("could not install inotify watch for " + path_text(dir)),
            nul_byte_error()));
    }
    int wd = ::inotify_add_watch(inotify_.get(), dir.c_str(), kWatchMask);
    if (wd < 0) {
        int code = errno;
        if (is_gone(code) && may_vanish) {
            return false;
        }
        return std::unexpected(watch_failure(dir, code));
    }
    abandoned_.erase(wd);
    if (watch_table_.contains(wd)) {
        return std::unexpected(error::make_error(
            error::Message("inotify directory aliases are not supported: " + path_text(dir))
                .with_class(error::ErrorClass::unsupported())));
    }
    DirProbe after = probe_dir(dir);
    if (after.status != DirProbe::Status::Directory) {
        if (after.vanished() && may_vanish) {
            abandon(wd);
            return false;
        }
        return std::unexpected(probe_error(after, dir));
    }
    if (after.identity != before.identity) {
        return std::unexpected(error::make_error(
            error::Message("directory changed while installing inotify watch: " + path_text(dir))
                .with_class(error::ErrorClass::conflict())));
    }
    dir_table_.emplace_hint(slot, dir, wd);
    watch_table_.emplace(wd, WatchedDir{.path = dir, .identity = before.identity});
    return true;
}

void InotifyBackend::abandon(int wd) {
    ::inotify_rm_watch(inotify_.get(), wd);
    abandoned_.insert(wd);
}

Result<void> InotifyBackend::enumerate(const std::string& dir, utils::OwnedFd fd,
                                       std::vector<std::string>& stack,
                                       std::vector<ChangeEvent>* found) {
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
            std::string_view name(
                name_start, ::strnlen(name_start, length - offsetof(struct dirent64, d_name)));
            offset += length;
            if (name == "." || name == "..") {
                continue;
            }
            if (type == DT_UNKNOWN) {
                // Some file systems leave the type out of their listings.
                struct stat st {};
                if (::fstatat(fd.get(), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno == ENOENT) {
                        continue;
                    }
                    return std::unexpected(error::make_error(error::IoError::last_os_error()));
                }
                type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
            }
            if (type == DT_DIR) {
                stack.push_back(path::join(dir, name));
            }
            if (found != nullptr) {
                found->push_back(ChangeEvent{.paths = {path::join(dir, name)},
                                             .path_kind = type == DT_DIR ? PathKind::Directory
                                                                         : PathKind::Unknown,
                                             .change_kind = ChangeKind::Created});
            }
        }
    }
}

} // namespace zev::notify
