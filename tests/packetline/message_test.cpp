/*
 * Runs the reader and writer of flush-terminated packet messages over in-memory streams. Reader
 * tests pass literal wire text, or packets built with real data headers, and tell apart three
 * outcomes: an error, a stream that held no message, and a message that may itself be empty.
 * Writer tests look at the bytes and the number of sends the stream recorded. The final test feeds
 * written output back to the reader, so the two sides must agree on the framing.
 */
#include "packetline/message.hpp"

#include <gtest/gtest.h>

#include <string>

#include "error/io_error.hpp"
#include "memory_stream.hpp"
#include "packetline/decode.hpp"
#include "support/print_fields.hpp"

namespace zev::packetline {
namespace {

using testing::MemoryStream;

// Counts payload bytes joined over the whole message. Headers and the flush are not included:
// 16000 + 384 payload bytes pass although the wire text is longer.
constexpr std::size_t kServerLimit = 16384;
// 32 * 1024 * 1024 bytes, for the tests whose message or packet length goes past the server limit.
constexpr std::size_t kClientLimit = 33554432;

// The outer result carries failure, the inner optional tells a clean end of stream from a message.
// The stream dies with this call, so a test that asks how much was consumed has to build its own.
error::IoResult<std::optional<std::string>> read(std::string input,
                                                 std::size_t limit = kServerLimit) {
    MemoryStream stream(std::move(input));
    return read_ipc_message(stream, limit);
}

std::string data_packet(const std::string& payload) {
    // The four hex digits count themselves as well as the payload: 384 payload bytes give 388,
    // written "0184".
    auto header = encode_data_header(payload.size());
    return std::string(header.begin(), header.end()) + payload;
}

TEST(ReadIpcMessage, EndOfStreamBeforeAnythingIsNone) {
    // Running out of input at the very start is a normal end. Once part of a header has arrived,
    // as with "00" in the failure table, the same condition is an error.
    auto message = read("");
    ASSERT_TRUE(message);
    EXPECT_FALSE(message->has_value());
}

TEST(ReadIpcMessage, FlushAloneIsTheEmptyMessage) {
    auto message = read("0000");
    // Both layers have to hold before the double dereference below; a flush must produce a present
    // but empty string.
    ASSERT_TRUE(message && message->has_value());
    EXPECT_EQ(**message, "");
}

struct Good {
    std::string input;
    std::string message;
};

void PrintTo(const Good& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.input, c.message);
}

class ReadIpcMessageOk : public ::testing::TestWithParam<Good> {};

TEST_P(ReadIpcMessageOk, JoinsPayloads) {
    auto message = read(GetParam().input);
    ASSERT_TRUE(message);
    ASSERT_TRUE(message->has_value());
    EXPECT_EQ(**message, GetParam().message);
}

// A length covers its own four digits, so "0006" announces two payload bytes and "000A", in upper
// case, six. The NUL row splits its literal because an octal escape would swallow the zeros that
// follow, and it passes 9 (4 + 1 + 4) because construction from a plain C string would stop at the
// NUL.
INSTANTIATE_TEST_SUITE_P(Inputs, ReadIpcMessageOk,
                         ::testing::Values(Good{"0006ab0000", "ab"},
                                           Good{"0006ab0006cd0000", "abcd"},
                                           Good{"000Aabcdef0000", "abcdef"},
                                           Good{std::string("0005\0"
                                                            "0000",
                                                            9),
                                                std::string(1, '\0')}));

struct Bad {
    std::string input;
    error::IoErrorKind kind;
    std::string text;
};

void PrintTo(const Bad& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.input, std::string(error::io_error_kind_name(c.kind)),
                                  c.text);
}

class ReadIpcMessageFails : public ::testing::TestWithParam<Bad> {};

TEST_P(ReadIpcMessageFails, WithKindAndText) {
    auto message = read(GetParam().input);
    ASSERT_FALSE(message);
    EXPECT_EQ(message.error().kind(), GetParam().kind);
    // Matched as a substring, so a row may give just the telling part of a longer message.
    EXPECT_NE(error::display_string(message.error()).find(GetParam().text), std::string::npos)
        << error::display_string(message.error());
}

// "0006ab" stops between packets, where a flush was still due, while "00" stops inside a header
// and "0008ab" delivers two of four payload bytes; that explains the two different texts. Lengths
// 1 and 2 are refused as delimiters, 3 is smaller than the header itself and 4 leaves no payload.
// "0006ab0002" shows that payload already read is not returned when a later packet fails.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ReadIpcMessageFails,
    ::testing::Values(
        Bad{"0006ab", error::IoErrorKind::UnexpectedEof, "IPC message ended before flush"},
        Bad{"00", error::IoErrorKind::UnexpectedEof, "failed to fill whole buffer"},
        Bad{"0008ab", error::IoErrorKind::UnexpectedEof, "failed to fill whole buffer"},
        Bad{"0001", error::IoErrorKind::InvalidData, "unsupported IPC packet delimiter"},
        Bad{"0006ab0002", error::IoErrorKind::InvalidData, "unsupported IPC packet delimiter"},
        Bad{"0003", error::IoErrorKind::InvalidData, "Received an invalid line of length 3"},
        Bad{"0004", error::IoErrorKind::InvalidData, "Received an invalid empty line"},
        Bad{"zz00", error::IoErrorKind::InvalidData, "Failed to decode the first four hex"}));

TEST(ReadIpcMessage, AcceptsExactlyTheLimit) {
    // 16000 + 384 = 16384: the limit is inclusive, and it applies to the sum over packets.
    std::string input =
        data_packet(std::string(16000, 'a')) + data_packet(std::string(384, 'b')) + "0000";
    auto message = read(input);
    ASSERT_TRUE(message && message->has_value());
    EXPECT_EQ((*message)->size(), kServerLimit);
}

TEST(ReadIpcMessage, RefusesOneByteOverTheLimitBeforeReadingIt) {
    // 16000 + 385 = 16385. The second header alone reveals the excess, so the read can stop there.
    std::string input =
        data_packet(std::string(16000, 'a')) + data_packet(std::string(385, 'b')) + "0000";
    MemoryStream stream(input);
    auto message = read_ipc_message(stream, kServerLimit);
    ASSERT_FALSE(message);
    EXPECT_EQ(message.error().kind(), error::IoErrorKind::InvalidData);
    EXPECT_EQ(error::display_string(message.error()), "IPC message exceeds limit");
    // The second payload was never taken from the stream.
    EXPECT_EQ(stream.consumed(), 4 + 16000 + 4u);
}

TEST(ReadIpcMessage, RefusesOversizedPacketsWhateverTheLimit) {
    // 0xfff1 is 65521, one above the "fff0" of the largest packet the writer produces. The input
    // has no payload, so getting the limit error instead of an end-of-file error shows that the
    // length is judged from the header.
    auto message = read("fff1", kClientLimit);
    ASSERT_FALSE(message);
    EXPECT_EQ(error::display_string(message.error()), "IPC message exceeds limit");
}

TEST(WriteIpcMessage, EmptyMessageIsFlushAlone) {
    MemoryStream stream;
    ASSERT_TRUE(write_ipc_message(stream, ""));
    EXPECT_EQ(stream.output(), "0000");
}

TEST(WriteIpcMessage, SplitsAtTheLargestPayload) {
    MemoryStream stream;
    // "fff0" is 65520, so the largest payload is 65520 - 4 = 65516 bytes. An exact fit must not be
    // followed by an empty data packet.
    std::string exact(kMaxDataLength, 'x');
    ASSERT_TRUE(write_ipc_message(stream, exact));
    EXPECT_EQ(stream.output(), "fff0" + exact + "0000");

    // One byte more opens a second packet of length 4 + 1.
    MemoryStream longer;
    ASSERT_TRUE(write_ipc_message(longer, exact + "y"));
    EXPECT_EQ(longer.output(), "fff0" + exact + "0005y0000");
}

TEST(WriteIpcMessage, RoundTripsThroughTheReader) {
    std::string message(70000, '\0');
    for (std::size_t i = 0; i < message.size(); ++i) {
        // The values repeat every 251 bytes, which does not divide the chunk size, so a lost or
        // shifted chunk changes the content. NUL bytes occur along the way too.
        message[i] = static_cast<char>(i * 31 % 251);
    }
    MemoryStream writer;
    ASSERT_TRUE(write_ipc_message(writer, message));
    // Header and chunk are separate sends: 2 per packet plus the flush.
    EXPECT_EQ(writer.sends(), 5);
    EXPECT_EQ(writer.output().substr(0, 4), "fff0");
    // The second header follows the first header and a full payload. 70000 - 65516 leaves 4484
    // bytes; with the header that is 4488, or 0x1188.
    EXPECT_EQ(writer.output().substr(4 + kMaxDataLength, 4), "1188");
    // The default limit of the helper would refuse 70000 bytes.
    auto back = read(writer.output(), kClientLimit);
    ASSERT_TRUE(back && back->has_value());
    EXPECT_EQ(**back, message);
}

} // namespace
} // namespace zev::packetline
