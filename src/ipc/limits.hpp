#pragma once

#include <cstddef>

namespace zev::ipc {

// The most payload bytes of one request that the daemon reads. It drops a
// longer one unanswered, so the client refuses to send it.
inline constexpr std::size_t kRequestLimit = 16384;
// The most reply bytes a client accepts.
inline constexpr std::size_t kReplyLimit = 33554432;

} // namespace zev::ipc
