#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "error/io_error.hpp"

namespace zev::daemon {

// The platform's real path of an existing `path`: every symbolic link
// resolved, absolute. A NUL byte inside is EINVAL.
std::expected<std::string, error::IoError> canonicalize(std::string_view path);

} // namespace zev::daemon
