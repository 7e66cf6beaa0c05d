/*
 * Carries one message over a stream as a run of data packets closed by a flush packet. The writer
 * cuts the bytes into packets, and the reader takes a header, checks its size, appends the payload
 * to one buffer and repeats until the flush. Stream errors are passed on as they are. A call that
 * fails can leave the stream in the middle of a packet.
 */
#include "packetline/message.hpp"

#include <algorithm>
#include <array>

#include "error/result.hpp"
#include "packetline/decode.hpp"

namespace zev::packetline {
namespace {

using error::IoError;
using error::IoErrorKind;

constexpr std::string_view kFlushPacket = "0000";

IoError exceeds_limit() {
    return IoError::with_message(IoErrorKind::InvalidData, "IPC message exceeds limit");
}

// The first header byte, read on its own so that a clean end of stream is
// told apart from a truncated header.
error::IoResult<std::size_t> recv_first_byte(Stream& stream, char& byte) {
    // Only Interrupted is retried. A count of 0 is a success here and goes to the caller as the
    // end of the stream.
    while (true) {
        auto received = stream.recv_until(std::span<char>(&byte, 1));
        if (received || received.error().kind() != IoErrorKind::Interrupted) {
            return received;
        }
    }
}

} // namespace

error::IoResult<void> write_ipc_message(Stream& stream, std::string_view bytes) {
    // An empty message skips the loop and sends the flush packet alone, which the reader returns
    // as an empty string, not as none.
    while (!bytes.empty()) {
        // A message of 70,000 bytes goes out as packets of 65,516 and 4,484 bytes.
        std::string_view chunk = bytes.substr(0, std::min(bytes.size(), kMaxDataLength));
        auto header = encode_data_header(chunk.size());
        if (auto sent = stream.send_all(header); !sent) {
            return sent;
        }
        if (auto sent = stream.send_all(chunk); !sent) {
            return sent;
        }
        bytes.remove_prefix(chunk.size());
    }
    return stream.send_all(kFlushPacket);
}

error::IoResult<std::optional<std::string>> read_ipc_message(Stream& stream, std::size_t limit) {
    std::string buffer;
    bool data_seen = false;
    while (true) {
        std::array<char, 4> header{};
        auto first = recv_first_byte(stream, header[0]);
        if (!first) {
            return take_error(first);
        }
        // The end of the stream is clean only before the first data packet. After one, the message
        // is cut short and its bytes are dropped.
        if (*first == 0) {
            if (!data_seen) {
                return std::optional<std::string>();
            }
            return std::unexpected(IoError::with_message(IoErrorKind::UnexpectedEof,
                                                         "IPC message ended before flush"));
        }
        if (auto rest = stream.recv_exact(std::span<char>(header).subspan(1)); !rest) {
            return take_error(rest);
        }
        auto decoded = decode_header(header);
        if (!decoded) {
            return take_error(decoded);
        }
        switch (decoded->kind) {
        case HeaderKind::Flush:
            return std::optional<std::string>(std::move(buffer));
        case HeaderKind::Delimiter:
        case HeaderKind::ResponseEnd:
            return std::unexpected(IoError::with_message(IoErrorKind::InvalidData,
                                                         "unsupported IPC packet delimiter"));
        case HeaderKind::Data:
            break;
        }
        std::size_t payload = decoded->payload_length;
        // Four digits can announce up to 65,531 payload bytes, so the packet bound is enforced
        // here. The min keeps the subtraction from wrapping below zero. With a limit of 10 and 7
        // bytes buffered, 3 more are accepted and 4 are refused, before the buffer grows.
        if (payload > kMaxDataLength || payload > limit - std::min(limit, buffer.size())) {
            return std::unexpected(exceeds_limit());
        }
        // The payload is received straight into the new tail of the buffer, behind the bytes
        // already there.
        std::size_t offset = buffer.size();
        buffer.resize(offset + payload);
        if (auto filled = stream.recv_exact(std::span<char>(buffer).subspan(offset)); !filled) {
            return take_error(filled);
        }
        data_seen = true;
    }
}

} // namespace zev::packetline
