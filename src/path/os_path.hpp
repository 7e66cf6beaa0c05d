#pragma once

#include <climits>
#include <cstddef>
#include <source_location>
#include <string_view>

#include "error/result.hpp"

namespace zev::path {

// The longest path the kernel accepts in one call; PATH_MAX counts the NUL.
inline constexpr std::size_t kMaxOsPathBytes = PATH_MAX - 1;

// Whether `path` can be handed to the operating system whole: no NUL byte
// (which would silently cut it short) and not longer than the kernel
// accepts. Checked before any system call made with an outside path.
Result<void> check_os_path(std::string_view path,
                           std::source_location location = std::source_location::current());

} // namespace zev::path
