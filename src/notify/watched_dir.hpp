#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "error/io_error.hpp"
#include "error/result.hpp"

namespace zev::notify {

// A directory is the same directory while its device and inode are unchanged.
struct DirIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const DirIdentity&, const DirIdentity&) = default;
};

// A watch as recorded: the path it was added under and the identity it had then.
struct WatchedDir {
    std::string path;
    DirIdentity identity;
};

// What is at a directory's path now, without following a final symbolic link.
struct DirProbe {
    enum class Status : std::uint8_t {
        Directory,
        // Nothing there any more (ENOENT, or a parent that is no directory now).
        Missing,
        // Something that is not a directory (a symbolic link included).
        NotDirectory,
        Failed,
    };
    Status status = Status::Failed;
    DirIdentity identity;
    // The errno of a failed look-up; 0 for a path holding a NUL byte.
    int os_error = 0;

    bool vanished() const { return status == Status::Missing || status == Status::NotDirectory; }
};

DirProbe probe_dir(std::string_view path);

// The error `verify_watched_dir` reports for a probe that found no directory.
error::Error probe_error(const DirProbe& probe, std::string_view path,
                         std::source_location loc = std::source_location::current());

// The identity of the directory at `path`.
Result<DirIdentity> verify_watched_dir(std::string_view path,
                                       std::source_location loc = std::source_location::current());

// A path as text for a message: invalid UTF-8 shown as U+FFFD.
std::string path_text(std::string_view path);

// The I/O error for a path that cannot be handed to the kernel.
error::IoError nul_byte_error();
inline bool has_nul(std::string_view path) {
    return path.find('\0') != std::string_view::npos;
}

} // namespace zev::notify
