#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "error/io_error.hpp"

namespace zev::path {

// The platform's real path of an existing `path`: every symbolic link
// resolved, absolute. Unlike `realpath` above it fails on a component that
// does not exist. A NUL byte inside is EINVAL.
error::IoResult<std::string> canonicalize(std::string_view path);

} // namespace zev::path
