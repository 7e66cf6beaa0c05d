#pragma once

#include <expected>
#include <string>

#include "error/io_error.hpp"

namespace zev::path {

// The whole target of the symbolic link at `path` (a NUL-terminated path
// already checked by the caller), or the failure of the read, with its errno.
error::IoResult<std::string> read_link(const char* path);

} // namespace zev::path
