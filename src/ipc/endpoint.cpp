/*
 * Claims a socket path for one daemon and gives it up on release. `acquire_endpoint` holds a lock
 * while it probes for a live daemon, clears a dead one's socket and binds its own, so two daemons
 * starting together cannot both take the path for stale. The device and inode of the new file go
 * into `BoundEndpoint`, which compares them before it deletes anything. Long paths are bound
 * through a temporary short one.
 */
#include "ipc/endpoint.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>

#include "error/chain.hpp"
#include "error/result.hpp"
#include "ipc/connect.hpp"
#include "ipc/short_path.hpp"
#include "ipc/socket_address.hpp"
#include "ipc/stream.hpp"
#include "lock/acquire.hpp"

namespace zev::ipc {
namespace {

using error::IoError;
using error::IoErrorKind;

// How long a starting daemon waits for another to finish acquiring before it gives up.
constexpr std::chrono::milliseconds kLockBudget{100};

error::IoResult<struct stat> lstat_path(const std::string& path) {
    struct stat st {};
    // `lstat` does not follow links, so a symlink at the endpoint is judged as a link and refused
    // as "not a socket", even if it leads to one.
    if (::lstat(path.c_str(), &st) != 0) {
        return std::unexpected(IoError::last_os_error());
    }
    return st;
}

// Binds, restricts the socket file to its owner before anyone can connect,
// then listens with the largest backlog the system allows.
error::IoResult<utils::OwnedFd> bind_at(const std::string& path) {
    auto address = unix_socket_address(path);
    if (!address) {
        // A short path can still end here when the file name itself is long:
        // "/tmp/zev-fsm-XXXXXX/parent/" takes 27 of the 108 bytes, which leaves 81 for the name.
        if (address.error().raw_os_error() == ENAMETOOLONG) {
            return std::unexpected(IoError::with_message(
                IoErrorKind::InvalidInput, "path too long for a Unix socket address"));
        }
        return take_error(address);
    }
    utils::OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        return std::unexpected(IoError::last_os_error());
    }
    // `bind` creates the file and fails with EADDRINUSE when the path exists, so a stale socket
    // has to be unlinked beforehand.
    if (::bind(fd.get(), address->get(), address->length) != 0) {
        return std::unexpected(IoError::last_os_error());
    }
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd.get(), -1) != 0) {
        return std::unexpected(IoError::last_os_error());
    }
    return fd;
}

// Deletes the socket file only when it is still the one `endpoint` bound.
void remove_endpoint_if_unchanged(const BoundEndpoint& endpoint) {
    if (endpoint.unchanged()) {
        ::unlink(endpoint.path().c_str());
    }
}

} // namespace

BoundEndpoint& BoundEndpoint::operator=(BoundEndpoint&& other) noexcept {
    if (this != &other) {
        // The endpoint held so far must go first, as deleting its file needs the old path, device
        // and inode that the next lines overwrite.
        release();
        path_ = std::move(other.path_);
        device_ = other.device_;
        inode_ = other.inode_;
        listener_ = std::move(other.listener_);
    }
    return *this;
}

BoundEndpoint::~BoundEndpoint() {
    release();
}

void BoundEndpoint::release() {
    // The listener doubles as the mark of ownership: a second release, or one after a move, must
    // not touch the file, which by then belongs to someone else.
    if (!listener_) {
        return; // moved from
    }
    // The path is still needed here to compare and unlink, so it is cleared last.
    remove_endpoint_if_unchanged(*this);
    listener_.reset();
    path_.clear();
}

bool BoundEndpoint::unchanged() const {
    // A file that is gone or cannot be examined counts as changed, so nothing is deleted. Inode
    // numbers are unique only within one device, hence both are compared.
    auto st = lstat_path(path_);
    return st && static_cast<std::uint64_t>(st->st_dev) == device_ &&
           static_cast<std::uint64_t>(st->st_ino) == inode_;
}

bool is_retryable(const error::Error& lock_error) {
    error::ClassIter classes(lock_error);
    // One retryable class is enough, wherever it comes in the sequence.
    while (auto c = classes.next()) {
        if (*c == error::ErrorClass::retryable()) {
            return true;
        }
    }
    return false;
}

error::IoResult<utils::OwnedFd> bind_endpoint(std::string_view path) {
    if (path.size() < kLongEndpointPath) {
        return bind_at(std::string(path));
    }
    auto short_path = ShortSocketPath::create(path);
    if (!short_path) {
        return take_error(short_path);
    }
    // The socket file lands in the real directory; the private one goes on return.
    return bind_at(short_path->path());
}

error::IoResult<BoundEndpoint> acquire_endpoint(std::string_view path_view) {
    std::string path(path_view);
    auto held = lock::acquire_lock(path, lock::LockWaitMode{kLockBudget});
    if (!held) {
        // WouldBlock tells the caller that the lock is still held and a later try may succeed;
        // other failures keep a kind inferred from the error.
        if (is_retryable(held.error())) {
            return std::unexpected(std::move(held.error()).into_io_error(IoErrorKind::WouldBlock));
        }
        return std::unexpected(std::move(held.error()).into_io_error_inferring_kind());
    }

    // Only a real connection tells a live daemon from a dead one, since the socket file looks the
    // same on disk.
    auto probe = connect_endpoint(path);
    if (probe) {
        return std::unexpected(IoError::with_message(IoErrorKind::AddrInUse,
                                                     "a daemon already owns the IPC endpoint"));
    }
    // Just these two kinds show that nobody listens. Anything else, such as a timeout from a busy
    // daemon or a peer of another user, stops here with the file left alone.
    if (probe.error().kind() != IoErrorKind::NotFound &&
        probe.error().kind() != IoErrorKind::ConnectionRefused) {
        return take_error(probe);
    }

    auto existing = lstat_path(path);
    if (existing) {
        // A regular file also answers `connect` with ECONNREFUSED, so a refused probe alone does
        // not prove that this is a socket.
        if (!S_ISSOCK(existing->st_mode)) {
            return std::unexpected(IoError::with_message(
                IoErrorKind::AlreadyExists, "IPC endpoint exists and is not a socket"));
        }
        // A socket nobody answers on is stale; another user's is not ours to delete.
        if (existing->st_uid != ::geteuid()) {
            return std::unexpected(
                IoError::with_message(IoErrorKind::PermissionDenied,
                                      "stale IPC endpoint socket belongs to another user"));
        }
        if (::unlink(path.c_str()) != 0) {
            return std::unexpected(IoError::last_os_error());
        }
    } else if (existing.error().kind() != IoErrorKind::NotFound) {
        return take_error(existing);
    }

    auto listener = bind_endpoint(path);
    if (!listener) {
        return take_error(listener);
    }
    if (auto switched = set_nonblocking(listener->get()); !switched) {
        return take_error(switched);
    }
    // Looked up by the real path, because a short one is gone once `bind_endpoint` returns; both
    // lead to the same inode. The lock is still held, so no other daemon acquiring this way can
    // have replaced the file since the bind.
    auto bound = lstat_path(path);
    if (!bound) {
        return take_error(bound);
    }
    lock::release_lock(std::move(*held));
    return BoundEndpoint(std::move(path), static_cast<std::uint64_t>(bound->st_dev),
                         static_cast<std::uint64_t>(bound->st_ino), std::move(*listener));
}

} // namespace zev::ipc
