#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "error/io_error.hpp"

namespace zev::packetline {

// The largest payload one data packet carries (packet length 65,520, "fff0").
inline constexpr std::size_t kMaxDataLength = 65516;

enum class HeaderKind { Flush, Delimiter, ResponseEnd, Data };

struct Header {
    HeaderKind kind = HeaderKind::Flush;
    // Payload bytes that follow a data header; 0 for the special packets.
    std::size_t payload_length = 0;
};

// Decodes the four-digit length header of one packet line. Digits of either
// case are accepted; lengths 3 and 4 and non-digits are refused as
// InvalidData carrying a Validation error. Payloads above kMaxDataLength are
// returned as they are: the size policy is the reader's.
error::IoResult<Header> decode_header(std::span<const char, 4> header);

// The header of a data packet with `payload_length` (1..kMaxDataLength) bytes,
// in lower-case digits.
std::array<char, 4> encode_data_header(std::size_t payload_length);

} // namespace zev::packetline
