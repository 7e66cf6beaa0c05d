#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>

#include "error/result.hpp"
#include "ipc/endpoint.hpp"
#include "server/monitor.hpp"
#include "utils/clock.hpp"

namespace zev::server {

// The most request bytes the server reads.
inline constexpr std::size_t kRequestLimit = 16384;
// How long one connection may take, from its acceptance to the reply.
inline constexpr std::chrono::seconds kConnectionDeadline{5};
// The longest single wait for activity.
inline constexpr std::chrono::seconds kMaxWait{60};

// Serves one connection at a time until "quit", the stop flag, the idle
// timeout or an error; keeps the change log current in between. Releases
// the watcher, then the state, then the endpoint on every way out.
Result<void> event_loop(ipc::BoundEndpoint endpoint, Monitor monitor,
                        std::shared_ptr<const std::atomic<bool>> stop,
                        std::optional<utils::Duration> idle_timeout, int wake_reader);

} // namespace zev::server
