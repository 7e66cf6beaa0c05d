#pragma once

#include <cstdint>
#include <span>

#include "odb/cache/object_kind.hpp"

namespace zev::odb::cache {

// Makes `buffer` hold a copy of `data`, reusing its memory and growing it
// only when it is too small.
inline void copy_into(Buffer& buffer, std::span<const std::uint8_t> data) {
    buffer.assign(data.begin(), data.end());
}

} // namespace zev::odb::cache
