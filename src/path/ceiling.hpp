#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace zev::path {

// How many components `dir` lies below the ceiling directory, made absolute
// and normalised against `current_dir`; none unless strictly below it.
std::optional<std::size_t> depth_below_ceiling(std::string_view current_dir, std::string_view dir,
                                               std::string_view ceiling);

} // namespace zev::path
