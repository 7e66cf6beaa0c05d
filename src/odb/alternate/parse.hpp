#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zev::odb::alternate {

// The paths of one alternates file, in file order: "#" lines are comments,
// a line starting with a double quote is a C-style quoted path, any other
// non-empty line is taken byte for byte.
std::vector<std::string> parse(std::string_view content);

} // namespace zev::odb::alternate
