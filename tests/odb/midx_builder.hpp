#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zev::odb::testing {

using Bytes = std::vector<std::uint8_t>;

struct ChunkSpec {
    std::string id;
    Bytes data;
};

// The parts of a multi-pack-index; `build` lays them out with a correct
// table of contents and a zero checksum.
struct MidxSpec {
    std::uint8_t version = 1;
    std::uint8_t hash_kind = 1;
    std::uint32_t packs = 0;
    std::vector<ChunkSpec> chunks;
    std::size_t checksum_bytes = 20;
};

// Two packs and three Sha1 objects, every required chunk present.
MidxSpec valid_midx();

Bytes build(const MidxSpec& spec);

// The names joined with NUL bytes and padded with NULs to a multiple of four.
Bytes pack_names_chunk(const std::vector<std::string>& names);
// A fan-out table holding `objects` ids that all start with byte 0x42.
Bytes fan_chunk(std::uint32_t objects);

void put_be32(Bytes& out, std::size_t at, std::uint32_t value);
void put_be64(Bytes& out, std::size_t at, std::uint64_t value);

void write_bytes(const std::string& path, const Bytes& bytes);
Bytes read_bytes(const std::string& path);

} // namespace zev::odb::testing
