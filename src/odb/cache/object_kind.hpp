/*
 * Gives the caches a one-byte object kind and a byte buffer.
 */
#pragma once

#include <cstdint>
#include <vector>

namespace zev::odb::cache {

enum class ObjectKind : std::uint8_t { Tree, Blob, Commit, Tag };

using Buffer = std::vector<std::uint8_t>;

} // namespace zev::odb::cache
