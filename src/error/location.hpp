#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "error/formatter.hpp"

namespace zev::error {

// The file path of a location as reports print it: from the component that
// holds "src", "tests", "benches" or "examples", or the bare file name.
std::string shorten_location_path(std::string_view file);

// ", at <shortened path>:<line>"; the column is never written.
void write_short(Formatter& f, std::string_view file, std::uint_least32_t line);
void write_short(Formatter& f, const std::source_location& location);

} // namespace zev::error
