#pragma once

#include "error/io_error.hpp"

namespace zev::ipc {

// Succeeds when the process at the other end of the connected Unix socket
// `fd` runs as this process's effective user or as root; otherwise fails with
// PermissionDenied. Nothing of another user's crosses the endpoint.
error::IoResult<void> check_peer_user(int fd);

} // namespace zev::ipc
