/*
 * Folds big-endian bytes into integers, most significant first, whatever the byte order of the
 * host.
 */
#pragma once

#include <cstdint>
#include <span>

namespace zev::odb::chunk {

// The caller guarantees the bytes are there.
inline std::uint32_t read_be32(std::span<const std::uint8_t> bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // The bytes 00 00 01 02 give 0x102, which is 258.
        value = (value << 8) | bytes[i];
    }
    return value;
}

inline std::uint64_t read_be64(std::span<const std::uint8_t> bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

} // namespace zev::odb::chunk
