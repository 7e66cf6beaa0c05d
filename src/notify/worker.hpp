#pragma once

#include <expected>
#include <string_view>

#include "error/io_error.hpp"
#include "notify/inotify_backend.hpp"
#include "notify/worker_command.hpp"

namespace zev::notify {

// The prefix of every synchronisation marker's name.
inline constexpr std::string_view kSyncMarkerPrefix = ".zev-notify-sync-";

// The inotify worker thread's body: builds the backend, reports the outcome
// once, then serves commands and reads events until its command channel
// closes or it fails. Every outcome travels through the channels and the queue.
void worker_main(WorkerStart start);

// Serves one `Sync` on the worker thread. Never fails as a whole: errors
// become a refusal, and the ones that cast doubt on the watches are first
// reported as lost coverage.
SyncReply synchronize(InotifyBackend& backend, const Sync& command);

// Adds 1 to an eventfd counter; a full counter counts as written.
error::IoResult<void> write_wakeup(int fd);

} // namespace zev::notify
