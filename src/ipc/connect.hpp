#pragma once

#include <string_view>

#include "ipc/stream.hpp"
#include "packetline/stream.hpp"

namespace zev::ipc {

// Connects to a socket path whose address fits a Unix socket address; the
// stream's deadline is 5 s after the attempt starts. A server of another user
// is refused (PermissionDenied).
packetline::IoResult<IpcStream> connect_with_deadline(std::string_view path);

// Connects to an endpoint path of any length: paths of 100 bytes or more go
// through a private short path in "/tmp".
packetline::IoResult<IpcStream> connect_endpoint(std::string_view endpoint);

} // namespace zev::ipc
