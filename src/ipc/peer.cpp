/*
 * Compares the user id that the kernel recorded for the other end of a Unix socket with this
 * process's own.
 */
#include "ipc/peer.hpp"

#include <sys/socket.h>
#include <unistd.h>

namespace zev::ipc {

error::IoResult<void> check_peer_user(int fd) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return std::unexpected(error::IoError::last_os_error());
    }
    // For effective user 1000, peers running as 1000 or 0 pass and 1001 is refused.
    if (credentials.uid != ::geteuid() && credentials.uid != 0) {
        return std::unexpected(error::IoError::with_text(
            error::IoErrorKind::PermissionDenied,
            "IPC peer runs as user " + std::to_string(credentials.uid) + ", not as this user"));
    }
    return {};
}

} // namespace zev::ipc
