#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "error/io_error.hpp"

namespace zev::ref {

// The most of a loose reference file that is read.
inline constexpr std::size_t kMaxLooseRefBytes = 64 * 1024;

// What decoding a loose reference file needs of it: the whole file, or its
// first `kMaxLooseRefBytes` bytes when it is larger, since only the first
// line counts. Only a regular file is read. A larger file whose first line
// does not end within the bound is refused as too large: its symbolic target
// could run past what was read.
error::IoResult<std::string> read_loose_reference(const std::string& path);

} // namespace zev::ref
