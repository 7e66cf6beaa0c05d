#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"
#include "notify/path_order.hpp"

namespace zev::notify {

// The mount-table lines that concern a set of watch directories, and whether
// inotify can be trusted on all of them.
struct MountSnapshot {
    // Raw lines (escapes kept, no line end), sorted bytewise; duplicates stay.
    std::vector<std::string> lines;
    // Every relevant line has a certified filesystem type.
    bool certified = true;

    friend bool operator==(const MountSnapshot&, const MountSnapshot&) = default;
};

inline constexpr std::size_t kMountTableBudget = 8'388'608;
inline constexpr std::string_view kMountTablePath = "/proc/self/mountinfo";

// Parses a whole mount table (the "mountinfo" format). A line is relevant
// when its mount point holds a watch directory, or lies inside a recursive
// one. A malformed line whose mount point can still be told and is not
// relevant is passed over.
Result<MountSnapshot> parse_mount_table(std::string_view content, const WatchDirTable& watch_dirs);

// Reads and parses the table at `file` anew; at most `kMountTableBudget` bytes.
Result<MountSnapshot> read_mount_table(const WatchDirTable& watch_dirs,
                                       std::string_view file = kMountTablePath);

} // namespace zev::notify
