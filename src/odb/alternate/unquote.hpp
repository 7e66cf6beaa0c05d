#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zev::odb::alternate {

struct Unquoted {
    std::string bytes;
    // Input bytes taken, from the opening quote through the closing one.
    std::size_t consumed = 0;
};

// Git's C-style quoted string at the start of `input`, which begins with the
// opening double quote. None when the string is malformed or never closed.
std::optional<Unquoted> unquote_c_style(std::string_view input);

} // namespace zev::odb::alternate
