#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "error/result.hpp"
#include "notify/event_queue.hpp"
#include "notify/sync_reply.hpp"
#include "notify/watch_root.hpp"
#include "utils/channel.hpp"
#include "utils/fd.hpp"

namespace zev::notify {

// Install a new watch set in place of the current one; answered once.
struct ReplaceWatches {
    std::vector<WatchRoot> roots;
    utils::Sender<Result<void>> reply;
};

// Prove that every change made before now has been queued: create a marker
// in `marker_dir` and read events until its own record comes out.
struct Sync {
    utils::Sender<SyncReply> reply;
    std::string marker_dir;
    std::chrono::steady_clock::time_point deadline;
    // The queue's reset counter as the sender read it.
    std::uint64_t expected_reset_count = 0;
};

using WorkerCommand = std::variant<ReplaceWatches, Sync>;

// What a new worker thread receives; all of it is the thread's until it ends.
struct WorkerStart {
    utils::Sender<Result<void>> init_reply;
    utils::Receiver<WorkerCommand> commands;
    std::vector<WatchRoot> roots;
    std::shared_ptr<QueueHandle> queue;
    // Every command sender writes 1 here after sending.
    std::shared_ptr<const utils::OwnedFd> wakeup;
};

} // namespace zev::notify
