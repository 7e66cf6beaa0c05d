#pragma once

#include <string_view>

#include "error/result.hpp"
#include "packetline/stream.hpp"

namespace zev::server {

// Whether `path` lies on a network filesystem (SMB, NFS, AFS, FUSE, Coda,
// SMB2, CIFS), whose changes inotify cannot be trusted to report.
packetline::IoResult<bool> is_remote_filesystem(std::string_view path);

// Refuses a worktree on a network filesystem unless `allow_remote`.
Result<void> check_remote_worktree(std::string_view worktree, bool allow_remote);

} // namespace zev::server
