#pragma once

#include <cstdint>
#include <expected>
#include <source_location>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace zev::config {

// What reading one configuration file gave.
struct FileRead {
    enum class Status : std::uint8_t {
        // The buffer holds the whole file.
        Read,
        // Nothing exists at the path (or a component of it is no directory).
        Missing,
        // The file is larger than a configuration can be; nothing was read.
        TooLarge,
    };

    Status status = Status::Read;
    // The bytes read, or for `TooLarge` the size that was refused.
    std::uint64_t size = 0;
};

// Why a file that exists could not be read.
struct FileReadFailure {
    enum class Stage : std::uint8_t {
        // Opening or examining it failed, or it is not a regular file: no
        // byte was read.
        Open,
        // Reading its content failed.
        Read,
    };

    Stage stage = Stage::Open;
    // The I/O error (or the path check's error).
    error::Error cause;
};

// Reads a configuration file whole into `buffer` (cleared first, grown to
// the file's size up front). Never blocks and never reads without end:
// the file is opened non-blocking, and anything but a regular file is
// refused before a byte is read (a directory, a named pipe, a device behind
// a symbolic link), except the null device, which reads as empty, as
// Git reads it. A file larger than the span limit is refused by its size;
// one that grows past it while being read is cut there and reported
// `TooLarge` as well.
std::expected<FileRead, FileReadFailure>
read_config_file(std::string_view path, std::string& buffer,
                 std::source_location loc = std::source_location::current());

} // namespace zev::config
