/*
 * Builds multi-pack-index files in memory for the tests and moves bytes to and from disk. A test
 * takes valid_midx(), alters the parts and passes them to build(), which computes the table of
 * contents from the actual chunk sizes. Damage to the table itself has to be done on the resulting
 * bytes.
 */
#include "midx_builder.hpp"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace zev::odb::testing {

// Writes in place, most significant byte first, so the buffer must already reach at + 4. The value
// 0x01020304 is stored as 01 02 03 04.
void put_be32(Bytes& out, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        out[at + i] = static_cast<std::uint8_t>(value >> (8 * (3 - i)));
    }
}

void put_be64(Bytes& out, std::size_t at, std::uint64_t value) {
    for (std::size_t i = 0; i < 8; ++i) {
        out[at + i] = static_cast<std::uint8_t>(value >> (8 * (7 - i)));
    }
}

Bytes pack_names_chunk(const std::vector<std::string>& names) {
    Bytes out;
    for (const std::string& name : names) {
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
    }
    // Two names of 10 characters take 22 bytes with their NULs, and two more bring the chunk to
    // 24.
    while (out.size() % 4 != 0) {
        out.push_back(0);
    }
    return out;
}

Bytes fan_chunk(std::uint32_t objects) {
    Bytes out(1024, 0);
    // Entry i counts the ids whose first byte is at most i, so entries 0 to 0x41 stay zero and the
    // rest hold the full count.
    for (std::size_t i = 0x42; i < 256; ++i) {
        put_be32(out, i * 4, objects);
    }
    return out;
}

MidxSpec valid_midx() {
    MidxSpec spec;
    spec.packs = 2;
    spec.chunks = {
        {"PNAM", pack_names_chunk({"pack-a.idx", "pack-b.idx"})},
        {"OIDF", fan_chunk(3)},
        {"OIDL", Bytes(3 * 20, 0x42)},
        {"OOFF", Bytes(3 * 8, 0)},
    };
    return spec;
}

Bytes build(const MidxSpec& spec) {
    // Header and table of contents at once: g++ 12 at -O3 sees the copy into
    // a resized vector as out of bounds.
    const std::size_t toc = 12;
    Bytes out(toc + 12 * (spec.chunks.size() + 1), 0);
    out[0] = 'M';
    out[1] = 'I';
    out[2] = 'D';
    out[3] = 'X';
    out[4] = spec.version;
    out[5] = spec.hash_kind;
    out[6] = static_cast<std::uint8_t>(spec.chunks.size());
    put_be32(out, 8, spec.packs);
    // The first chunk starts right after the table: with four chunks, at 12 + 5 * 12 = 72.
    std::uint64_t offset = out.size();
    // Runs once more than there are chunks. The extra entry keeps a zero id and holds the end of
    // the last chunk, from which a reader gets that chunk's size.
    for (std::size_t i = 0; i <= spec.chunks.size(); ++i) {
        std::size_t entry = toc + 12 * i;
        if (i < spec.chunks.size()) {
            std::copy_n(spec.chunks[i].id.begin(), 4, out.begin() + static_cast<long>(entry));
        }
        put_be64(out, entry + 4, offset);
        if (i < spec.chunks.size()) {
            offset += spec.chunks[i].data.size();
        }
    }
    for (const ChunkSpec& chunk : spec.chunks) {
        out.insert(out.end(), chunk.data.begin(), chunk.data.end());
    }
    out.resize(out.size() + spec.checksum_bytes, 0);
    return out;
}

void write_bytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // ASSERT_TRUE returns from this function only, so the calling test continues after a failed
    // write.
    ASSERT_TRUE(out.good()) << path;
}

Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace zev::odb::testing
