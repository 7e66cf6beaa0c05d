#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "error/io_error.hpp"

namespace zev::odb::multi_index {

// A whole file mapped read-only and private; unmapped when dropped. The
// descriptor is closed once the map exists.
class MappedFile {
  public:
    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    ~MappedFile();

    // An empty file maps nothing and gives empty bytes.
    static error::IoResult<MappedFile> open(const std::string& path);

    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

  private:
    void release();

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace zev::odb::multi_index
