#pragma once

#include <string>

namespace zev::notify {

// One root to watch: an absolute path and whether the whole tree below it is watched.
struct WatchRoot {
    std::string path;
    bool recursive = false;

    friend bool operator==(const WatchRoot&, const WatchRoot&) = default;
};

} // namespace zev::notify
