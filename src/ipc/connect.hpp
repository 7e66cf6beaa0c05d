#pragma once

#include <string_view>

#include "ipc/stream.hpp"

namespace zev::ipc {

// Connects to an endpoint path of any length: paths of 100 bytes or more go
// through a private short path in "/tmp".
error::IoResult<IpcStream> connect_endpoint(std::string_view endpoint);

} // namespace zev::ipc
