#pragma once

#include <string>

namespace zev::path {

// Whether `a` and `b` name one existing directory, symbolic links followed:
// the same device and inode, however each is spelled.
bool same_directory(const std::string& a, const std::string& b);

} // namespace zev::path
