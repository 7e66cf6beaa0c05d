#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zev::notify {

// What a changed path is, as far as its event tells.
enum class PathKind : std::uint8_t {
    Unknown = 0,
    File = 1,
    // A directory, or a watched directory itself.
    Directory = 2,
};

enum class ChangeKind : std::uint8_t {
    Other = 0,
    Created = 1,
    Modified = 2,
    Deleted = 3,
    Moved = 4,
};

// Why the queue dropped what it held; the consumer must then assume that
// every path may have changed.
enum class ResetReason : std::uint8_t {
    WatchesReplaced = 0,
    CoverageLost = 1,
    LimitsExceeded = 2,
    WorkerFailed = 3,
    BackendStopped = 4,
};

// One change, moved from the producer into the queue and on to the consumer.
struct ChangeEvent {
    std::vector<std::string> paths;
    PathKind path_kind = PathKind::Unknown;
    ChangeKind change_kind = ChangeKind::Other;

    friend bool operator==(const ChangeEvent&, const ChangeEvent&) = default;
};

} // namespace zev::notify
