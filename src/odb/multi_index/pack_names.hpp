#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "error/result.hpp"

namespace zev::odb::multi_index {

// The "PNAM" chunk: `pack_count` NUL-terminated names in strictly ascending
// path order, then only NUL padding. `alloc_limit` bounds what the names may
// take in memory.
Result<std::vector<std::string>> read_pack_names(std::span<const std::uint8_t> chunk,
                                                 std::uint32_t pack_count,
                                                 std::optional<std::uint64_t> alloc_limit);

// Paths compared component by component, each component as unsigned bytes.
int compare_paths(std::string_view a, std::string_view b);

} // namespace zev::odb::multi_index
