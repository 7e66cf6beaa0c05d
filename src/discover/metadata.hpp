#pragma once

#include <expected>
#include <string>

#include <sys/stat.h>

#include "error/io_error.hpp"

namespace zev::discover {

// The status of `path`, following symbolic links. A path with a NUL byte
// names nothing the system could look at, and fails.
error::IoResult<struct stat> metadata(const std::string& path);

// The status of `path` itself, a final symbolic link not followed.
error::IoResult<struct stat> symlink_metadata(const std::string& path);

bool is_directory(const std::string& path);
bool exists(const std::string& path);

} // namespace zev::discover
