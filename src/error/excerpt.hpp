#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "error/value.hpp"

namespace zev::error {

// What a report keeps of a long input from outside: the start of its first
// line, cut after a number of characters, and how many bytes of that line
// were left out. A repository's file must not put megabytes into a report.
struct LineExcerpt {
    std::string_view shown;
    std::size_t omitted = 0;
};

// The first line of `bytes` (up to its LF) cut after `characters` UTF-8
// characters (an invalid sequence counts as one).
LineExcerpt line_excerpt(std::string_view bytes, std::size_t characters);

// What a report writes after an excerpt: " ... (N bytes omitted)" when
// bytes were left out, else nothing.
std::string omitted_note(std::size_t omitted);

// An attribute value holding `line_excerpt(bytes, characters)`.
Value excerpt_value(std::string_view bytes, std::size_t characters);

} // namespace zev::error
