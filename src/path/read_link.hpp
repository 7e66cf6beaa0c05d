#pragma once

#include <expected>
#include <string>

namespace zev::path {

// The whole target of the symbolic link at `path` (a NUL-terminated path
// already checked by the caller), or the errno of the failed read.
std::expected<std::string, int> read_link(const char* path);

} // namespace zev::path
