/*
 * Answers the kernel's FUSE requests by repeating them as ordinary system calls on a source
 * directory. Once the mount succeeds, one thread reads a request at a time from /dev/fuse and
 * writes its reply to the same descriptor. The kernel names files by node number, so a lookup must
 * record a path under a number before later requests can use it. Only that thread touches the maps
 * after construction, so they need no lock. Requests that would change the tree get EROFS.
 */
#include "fuse_mirror.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zev::testing {

namespace {

fuse_attr attr_of(const struct stat& st) {
    fuse_attr attr{};
    attr.ino = st.st_ino;
    attr.size = static_cast<std::uint64_t>(st.st_size);
    attr.blocks = static_cast<std::uint64_t>(st.st_blocks);
    attr.atime = static_cast<std::uint64_t>(st.st_atim.tv_sec);
    attr.mtime = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
    attr.ctime = static_cast<std::uint64_t>(st.st_ctim.tv_sec);
    attr.atimensec = static_cast<std::uint32_t>(st.st_atim.tv_nsec);
    attr.mtimensec = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
    attr.ctimensec = static_cast<std::uint32_t>(st.st_ctim.tv_nsec);
    attr.mode = st.st_mode;
    attr.nlink = static_cast<std::uint32_t>(st.st_nlink);
    attr.uid = st.st_uid;
    attr.gid = st.st_gid;
    attr.blksize = static_cast<std::uint32_t>(st.st_blksize);
    return attr;
}

} // namespace

FuseMirror::FuseMirror(std::string source, std::string mount_point)
    : source_(std::move(source)), mount_point_(std::move(mount_point)) {
    paths_[FUSE_ROOT_ID] = source_;
    nodes_[source_] = FUSE_ROOT_ID;
    fd_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        return;
    }
    // rootmode is octal: 40000 is the file type of a directory. allow_other admits processes of
    // users other than the one that mounts.
    std::string options =
        "fd=" + std::to_string(fd_) + ",rootmode=40000,user_id=0,group_id=0,allow_other";
    if (::mount("zev-mirror", mount_point_.c_str(), "fuse", MS_NOSUID | MS_NODEV,
                options.c_str()) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    mounted_ = true;
    thread_ = std::thread([this] { serve(); });
}

// The order matters: the mount is detached even if files in it are still open, then the thread
// leaves its loop, and the descriptor closes only after the join, when nothing can read from it.
FuseMirror::~FuseMirror() {
    if (mounted_) {
        ::umount2(mount_point_.c_str(), MNT_DETACH);
        stop_ = true;
        thread_.join();
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::string FuseMirror::path_of(std::uint64_t node) const {
    auto it = paths_.find(node);
    return it == paths_.end() ? std::string() : it->second;
}

std::uint64_t FuseMirror::node_of(const std::string& path) {
    // Numbers start at 2, as the root is the one entry at first, and go up by one. Entries are
    // never erased, so the size cannot yield a number twice.
    auto [it, inserted] = nodes_.try_emplace(path, paths_.size() + 1);
    if (inserted) {
        paths_[it->second] = path;
    }
    return it->second;
}

void FuseMirror::serve() {
    // The kernel refuses a read whose buffer cannot hold the largest request, which depends on the
    // 128 KiB max_write set in handle(); 1 MiB leaves ample room.
    std::vector<char> buffer(FUSE_MIN_READ_BUFFER + 1024 * 1024);
    while (!stop_) {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0) {
            continue;
        }
        ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n < 0) {
            // ENOENT means the request was withdrawn before it was read, so the loop goes on.
            if (errno == EINTR || errno == EAGAIN || errno == ENOENT) {
                continue;
            }
            return; // unmounted
        }
        handle(buffer.data(), static_cast<std::size_t>(n));
    }
}

void FuseMirror::handle(const char* request, std::size_t size) {
    fuse_in_header in{};
    std::memcpy(&in, request, sizeof in);
    const char* body = request + sizeof in;
    (void)size;
    // Takes a positive errno, or 0 with optional data. The kernel wants the whole reply in one
    // write whose size equals len, hence writev. ENOENT (2) gives a bare 16-byte header with error
    // -2; the request's unique number pairs the two.
    auto reply = [&](int error, const void* data = nullptr, std::size_t length = 0) {
        fuse_out_header out{};
        out.len = static_cast<std::uint32_t>(sizeof out + (error == 0 ? length : 0));
        out.error = -error;
        out.unique = in.unique;
        iovec parts[2] = {{&out, sizeof out}, {const_cast<void*>(data), length}};
        (void)::writev(fd_, parts, error == 0 && length > 0 ? 2 : 1);
    };
    const std::string path = path_of(in.nodeid);
    struct stat st {};
    switch (in.opcode) {
    case FUSE_INIT: {
        fuse_init_in init{};
        // A kernel with an older protocol sends a shorter body; the fields it lacks stay zero.
        std::memcpy(&init, body, std::min<std::size_t>(sizeof init, size - sizeof in));
        fuse_init_out out{};
        out.major = FUSE_KERNEL_VERSION;
        out.minor = std::min<std::uint32_t>(init.minor, FUSE_KERNEL_MINOR_VERSION);
        out.max_readahead = init.max_readahead;
        out.max_write = 128 * 1024;
        reply(0, &out, sizeof out);
        return;
    }
    case FUSE_LOOKUP: {
        std::string child = path + "/" + std::string(body);
        // lstat, so that a link shows as a link and the kernel follows it through FUSE_READLINK.
        if (::lstat(child.c_str(), &st) != 0) {
            reply(errno);
            return;
        }
        // Validity times stay zero, so the kernel asks again instead of caching, and changes made
        // straight in the source show up.
        fuse_entry_out out{};
        out.nodeid = node_of(child);
        out.attr = attr_of(st);
        reply(0, &out, sizeof out);
        return;
    }
    case FUSE_GETATTR: {
        if (::lstat(path.c_str(), &st) != 0) {
            reply(errno);
            return;
        }
        fuse_attr_out out{};
        out.attr = attr_of(st);
        reply(0, &out, sizeof out);
        return;
    }
    case FUSE_READLINK: {
        char target[4096];
        ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        if (n < 0) {
            reply(errno);
            return;
        }
        reply(0, target, static_cast<std::size_t>(n));
        return;
    }
    case FUSE_OPEN: {
        fuse_open_in open_in{};
        std::memcpy(&open_in, body, sizeof open_in);
        if ((open_in.flags & O_ACCMODE) != O_RDONLY) {
            reply(EROFS);
            return;
        }
        int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0) {
            reply(errno);
            return;
        }
        fuse_open_out out{};
        // The open descriptor itself is the handle: reads use it and FUSE_RELEASE closes it.
        out.fh = static_cast<std::uint64_t>(file);
        reply(0, &out, sizeof out);
        return;
    }
    case FUSE_READ: {
        fuse_read_in read_in{};
        std::memcpy(&read_in, body, sizeof read_in);
        std::vector<char> data(read_in.size);
        ssize_t n = ::pread(static_cast<int>(read_in.fh), data.data(), data.size(),
                            static_cast<off_t>(read_in.offset));
        if (n < 0) {
            reply(errno);
            return;
        }
        reply(0, data.data(), static_cast<std::size_t>(n));
        return;
    }
    case FUSE_RELEASE: {
        fuse_release_in release{};
        std::memcpy(&release, body, sizeof release);
        ::close(static_cast<int>(release.fh));
        reply(0);
        return;
    }
    case FUSE_OPENDIR: {
        DIR* dir = ::opendir(path.c_str());
        if (dir == nullptr) {
            reply(errno);
            return;
        }
        // Names are copied once per open, so an offset keeps meaning the same entry across several
        // FUSE_READDIR calls even if the directory changes.
        std::vector<std::string> names;
        while (dirent* entry = ::readdir(dir)) {
            names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
        fuse_open_out out{};
        out.fh = next_handle_++;
        listings_[out.fh] = std::move(names);
        reply(0, &out, sizeof out);
        return;
    }
    case FUSE_READDIR: {
        fuse_read_in read_in{};
        std::memcpy(&read_in, body, sizeof read_in);
        const std::vector<std::string>& names = listings_[read_in.fh];
        std::vector<char> data;
        for (std::size_t index = read_in.offset; index < names.size(); ++index) {
            const std::string& name = names[index];
            // Records are padded to 8 bytes: the name starts at 24, so probe ends at 29 and takes
            // 32. One that does not fit waits for the next call, which resumes at the last off.
            const std::size_t record = FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + name.size());
            if (data.size() + record > read_in.size) {
                break;
            }
            struct stat entry_st {};
            ::lstat((path + "/" + name).c_str(), &entry_st);
            // An offset, not a pointer, because resize may move the data.
            std::size_t at = data.size();
            data.resize(at + record, '\0');
            fuse_dirent entry{};
            // A name gone since the listing leaves entry_st zeroed; readers may skip entries with
            // inode 0, so it gets 1.
            entry.ino = entry_st.st_ino != 0 ? entry_st.st_ino : 1;
            entry.off = index + 1;
            entry.namelen = static_cast<std::uint32_t>(name.size());
            // The type bits shifted down are the DT_ values: 0040000 gives 4 (DT_DIR), 0100000
            // gives 8 (DT_REG).
            entry.type = (entry_st.st_mode & S_IFMT) >> 12;
            std::memcpy(data.data() + at, &entry, FUSE_NAME_OFFSET);
            std::memcpy(data.data() + at + FUSE_NAME_OFFSET, name.data(), name.size());
        }
        reply(0, data.data(), data.size());
        return;
    }
    case FUSE_RELEASEDIR: {
        fuse_release_in release{};
        std::memcpy(&release, body, sizeof release);
        listings_.erase(release.fh);
        reply(0);
        return;
    }
    case FUSE_STATFS: {
        struct statvfs vfs {};
        if (::statvfs(source_.c_str(), &vfs) != 0) {
            reply(errno);
            return;
        }
        fuse_statfs_out out{};
        out.st.blocks = vfs.f_blocks;
        out.st.bfree = vfs.f_bfree;
        out.st.bavail = vfs.f_bavail;
        out.st.files = vfs.f_files;
        out.st.ffree = vfs.f_ffree;
        out.st.bsize = static_cast<std::uint32_t>(vfs.f_bsize);
        out.st.namelen = static_cast<std::uint32_t>(vfs.f_namemax);
        out.st.frsize = static_cast<std::uint32_t>(vfs.f_frsize);
        reply(0, &out, sizeof out);
        return;
    }
    case FUSE_ACCESS:
    case FUSE_FLUSH:
        reply(0);
        return;
    // The protocol has no reply to these. Forgotten numbers stay in the maps.
    case FUSE_FORGET:
    case FUSE_BATCH_FORGET:
    case FUSE_INTERRUPT:
        return;
    case FUSE_MKDIR:
    case FUSE_MKNOD:
    case FUSE_CREATE:
    case FUSE_UNLINK:
    case FUSE_RMDIR:
    case FUSE_RENAME:
    case FUSE_RENAME2:
    case FUSE_SYMLINK:
    case FUSE_LINK:
    case FUSE_SETATTR:
    case FUSE_WRITE:
        reply(EROFS);
        return;
    default:
        reply(ENOSYS);
        return;
    }
}

} // namespace zev::testing
