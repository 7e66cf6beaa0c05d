#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error/result.hpp"
#include "hash/object_id.hpp"
#include "odb/chunk/chunk_index.hpp"
#include "odb/multi_index/mapped_file.hpp"

namespace zev::odb::multi_index {

// A validated multi-pack-index, mapped for as long as it lives.
class MultiIndexFile {
  public:
    // Maps the file at `path` and checks its header, chunk table, pack names,
    // fan-out, the sizes of its object-id and offset chunks and its trailing
    // checksum's size, in that order.
    static Result<MultiIndexFile> at(std::string path, std::optional<std::uint64_t> alloc_limit);

    const std::string& path() const { return path_; }
    std::uint8_t version() const { return version_; }
    hash::HashKind hash_kind() const { return hash_kind_; }
    std::uint32_t num_packs() const { return num_packs_; }
    std::uint32_t num_objects() const { return fan_[255]; }
    const chunk::ChunkIndex& chunks() const { return chunks_; }
    const std::vector<std::string>& pack_names() const { return pack_names_; }
    const std::array<std::uint32_t, 256>& fan() const { return fan_; }
    chunk::ChunkRange lookup_range() const { return lookup_; }
    chunk::ChunkRange offsets_range() const { return offsets_; }
    const std::optional<chunk::ChunkRange>& large_offsets_range() const { return large_offsets_; }

  private:
    std::string path_;
    MappedFile map_;
    std::uint8_t version_ = 1;
    hash::HashKind hash_kind_ = hash::HashKind::Sha1;
    std::uint32_t num_packs_ = 0;
    chunk::ChunkIndex chunks_;
    std::vector<std::string> pack_names_;
    std::array<std::uint32_t, 256> fan_{};
    chunk::ChunkRange lookup_;
    chunk::ChunkRange offsets_;
    std::optional<chunk::ChunkRange> large_offsets_;
};

} // namespace zev::odb::multi_index
