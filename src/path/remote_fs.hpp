#pragma once

#include <expected>
#include <string_view>

#include "error/io_error.hpp"

namespace zev::path {

// Whether `path` lies on a network filesystem (SMB, NFS, AFS, FUSE, Coda,
// SMB2, CIFS), whose changes inotify cannot be trusted to report.
error::IoResult<bool> is_remote_filesystem(std::string_view path);

} // namespace zev::path
