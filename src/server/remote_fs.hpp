#pragma once

#include <string_view>

#include "error/io_error.hpp"
#include "error/result.hpp"

namespace zev::server {

// Whether `path` lies on a network filesystem (SMB, NFS, AFS, FUSE, Coda,
// SMB2, CIFS), whose changes inotify cannot be trusted to report.
error::IoResult<bool> is_remote_filesystem(std::string_view path);

// Refuses a worktree on a network filesystem unless `allow_remote`.
Result<void> check_remote_worktree(std::string_view worktree, bool allow_remote);

} // namespace zev::server
