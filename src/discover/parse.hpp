#pragma once

#include <string>
#include <string_view>

#include "error/result.hpp"

namespace zev::discover {

// `bytes` without the white space (Unicode White_Space, as UTF-8) at its end.
// Bytes that are not UTF-8 end the trimming.
std::string_view trim_end_whitespace(std::string_view bytes);

// The path that a ".git" file names: its content must begin with exactly
// "gitdir: "; trailing white space is removed, leading white space kept.
Result<std::string> parse_dot_git_file(std::string_view content);

} // namespace zev::discover
