#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "packetline/stream.hpp"

namespace zev::packetline {

// Writes `bytes` as data packets of at most kMaxDataLength bytes, then the
// flush packet "0000". The first failing send ends the call.
error::IoResult<void> write_ipc_message(Stream& stream, std::string_view bytes);

// Reads data packets up to a flush packet and returns their payloads joined.
// None: the peer closed the stream before any data packet. `limit` bounds the
// payload sum (a message of exactly `limit` bytes is accepted) and is checked
// before each payload is read.
error::IoResult<std::optional<std::string>> read_ipc_message(Stream& stream, std::size_t limit);

} // namespace zev::packetline
