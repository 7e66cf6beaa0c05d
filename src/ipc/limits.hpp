#pragma once

#include <cstddef>

namespace zev::ipc {

// The most payload bytes of one request that the daemon reads.
inline constexpr std::size_t kRequestLimit = 16384;
// The most reply bytes a client accepts.
inline constexpr std::size_t kReplyLimit = 33554432;

} // namespace zev::ipc
