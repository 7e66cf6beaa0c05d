#pragma once

#include <cstdint>
#include <variant>

namespace zev::notify {

enum class SyncRefusal : std::uint8_t {
    // The recorded mount table is not certified, the marker directory has no
    // watch, or no worker runs at all.
    CannotSynchronize = 0,
    TimedOut = 1,
    // The queue moved on, is failed, or synchronising met an error; or the
    // worker was busy, stopping or gone.
    Failed = 2,
};

// Every change read before the marker is in the queue, up to `sequence`.
struct Synchronized {
    std::uint64_t reset_count = 0;
    std::uint64_t sequence = 0;
    friend bool operator==(const Synchronized&, const Synchronized&) = default;
};

struct NotSynchronized {
    SyncRefusal reason = SyncRefusal::Failed;
    friend bool operator==(const NotSynchronized&, const NotSynchronized&) = default;
};

using SyncReply = std::variant<Synchronized, NotSynchronized>;

} // namespace zev::notify
