#pragma once

#include <cstddef>
#include <filesystem>
#include <iterator>

namespace zev::tempfile {

// Open descriptors of this process; the directory listing's own is counted
// every time, so differences are exact.
inline std::size_t open_fd_count() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                      std::filesystem::directory_iterator()));
}

} // namespace zev::tempfile
