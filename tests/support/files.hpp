#pragma once

#include <string>
#include <string_view>

namespace zev::testing {

// Writes `content` to `path`, replacing what was there. Throws when the file
// cannot be written.
void write_file(const std::string& path, std::string_view content);

// The bytes of `path`; empty when it cannot be read.
std::string read_file(const std::string& path);

// Makes `path` and the directories above it.
void make_dirs(const std::string& path);

// `path` with every symbolic link and "."/".." resolved; it must exist.
std::string real_path(const std::string& path);

// `path` joined onto `base` unless absolute, then resolved as far as it exists.
std::string absolute_real_path(const std::string& base, const std::string& path);

} // namespace zev::testing
