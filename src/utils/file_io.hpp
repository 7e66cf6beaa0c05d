#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "error/io_error.hpp"

// Whole reads and writes on descriptors, retried on EINTR, so that callers
// never see a short transfer.
namespace zev::utils {

// Reads until `buffer` is full or the end of input; returns the bytes read.
error::IoResult<std::size_t> read_until_full(int fd, std::span<char> buffer);

// Reads to the end of input but never more than `limit` + 1 bytes, so that a
// caller can tell "exactly at the limit" from "over it" without reading forever.
error::IoResult<std::string> read_to_end(int fd, std::size_t limit);

// The whole content of the regular file at `path`, at most `limit` bytes.
// The type is judged before opening and again on the opened descriptor, which
// is opened non-blocking, so a FIFO or a device never blocks the caller: a
// directory is `IsADirectory`, any other type `InvalidInput`, a larger file
// `Other`.
error::IoResult<std::string> read_regular_file(const std::string& path, std::size_t limit);

// The start of a regular file: at most `limit` bytes, whether they are the
// whole file, and the size the opened file had.
struct FileHead {
    std::string bytes;
    bool complete = true;
    std::uint64_t size = 0;
};

// The first `limit` bytes of the regular file at `path`, judged and opened as
// `read_regular_file` does; a larger file is not an error.
error::IoResult<FileHead> read_regular_file_head(const std::string& path, std::size_t limit);

// "Refusing to open files larger than ..." for a file of `size` bytes.
error::IoError file_too_large(const std::string& path, std::size_t limit, std::uint64_t size);

// Writes every byte; a write that makes no progress is `WriteZero`.
error::IoResult<void> write_all(int fd, std::string_view bytes);

// The process's current directory.
error::IoResult<std::string> current_dir();

} // namespace zev::utils
