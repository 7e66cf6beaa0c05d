#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "error/result.hpp"

namespace zev::path {

inline constexpr std::uint8_t kMaxSymlinks = 32;
inline constexpr std::size_t kMaxResolveSteps = 2048;

// `path` with every symbolic link resolved, one component at a time; a
// relative path is taken from `current_dir`, which is used as given. Names
// that do not exist (yet) stay as written.
Result<std::string> realpath(std::string_view path, std::string_view current_dir);

// The same from the process's current directory (read only for a relative
// path).
Result<std::string> realpath(std::string_view path);

} // namespace zev::path
