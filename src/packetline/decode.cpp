/*
 * Converts between the four hex digits at the front of a packet line and the header they stand
 * for. The length on the wire counts those four digits too, so decoding takes 4 off and encoding
 * adds 4. Refused input comes back as an InvalidData error built by one shared helper.
 */
#include "packetline/decode.hpp"

#include <cstdint>
#include <string_view>

#include "error/error_object.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "utils/hex.hpp"

namespace zev::packetline {
namespace {

error::IoError invalid_line(std::string text,
                            std::source_location location = std::source_location::current()) {
    error::Message message(std::move(text));
    message.with_class(error::ErrorClass::validation());
    return error::make_error(std::move(message), location)
        .into_io_error(error::IoErrorKind::InvalidData);
}

// Built at compile time. Entry i holds the two lower-case digits of byte i: entry 0xf4 is {'f',
// '4'}.
constexpr std::array<std::array<char, 2>, 256> kHexPairs = [] {
    constexpr std::string_view digits = "0123456789abcdef";
    std::array<std::array<char, 2>, 256> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = {digits[i >> 4], digits[i & 0xF]};
    }
    return table;
}();

} // namespace

error::IoResult<Header> decode_header(std::span<const char, 4> header) {
    std::string_view text(header.data(), header.size());
    // The special packets are matched as text first, since their values 0 to 2 would wrap around
    // in the subtraction at the end.
    if (text == "0000") {
        return Header{HeaderKind::Flush, 0};
    }
    if (text == "0001") {
        return Header{HeaderKind::Delimiter, 0};
    }
    if (text == "0002") {
        return Header{HeaderKind::ResponseEnd, 0};
    }
    std::array<std::uint8_t, 2> bytes{};
    if (auto decoded = utils::decode_hex_into(text, bytes); !decoded) {
        return std::unexpected(
            invalid_line("Failed to decode the first four hex bytes indicating the line length: " +
                         error::display_string(decoded.error())));
    }
    // The high byte comes first: "01a4" gives 0x01 and 0xa4, so a length of 420 and a payload of
    // 416.
    std::size_t length = (std::size_t{bytes[0]} << 8) | bytes[1];
    if (length == 3) {
        return std::unexpected(invalid_line("Received an invalid line of length 3"));
    }
    if (length == 4) {
        return std::unexpected(invalid_line("Received an invalid empty line"));
    }
    return Header{HeaderKind::Data, length - 4};
}

std::array<char, 4> encode_data_header(std::size_t payload_length) {
    std::size_t length = payload_length + 4;
    // Two bytes make four digits, so a payload of 5 becomes length 9 and "0009".
    const auto& high = kHexPairs[(length >> 8) & 0xFF];
    const auto& low = kHexPairs[length & 0xFF];
    return {high[0], high[1], low[0], low[1]};
}

} // namespace zev::packetline
