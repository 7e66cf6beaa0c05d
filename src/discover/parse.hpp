#pragma once

#include <string>
#include <string_view>

#include "bstr/whitespace.hpp"
#include "error/result.hpp"

namespace zev::discover {

using bstr::trim_end_whitespace;

// The path that a ".git" file names: its content must begin with exactly
// "gitdir: "; trailing white space is removed, leading white space kept.
Result<std::string> parse_dot_git_file(std::string_view content);

} // namespace zev::discover
