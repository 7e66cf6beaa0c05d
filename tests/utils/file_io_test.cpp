/*
 * Tests the read and write helpers on real pipes, where short reads and a vanished reader are easy
 * to produce, and current_dir() against getcwd. Reads end when the write end is closed, so each
 * test closes or hands over its ends in a set order.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "utils/fd.hpp"
#include "utils/file_io.hpp"

namespace zev::utils {
namespace {

struct Pipe {
    OwnedFd read_end;
    OwnedFd write_end;
};

Pipe make_pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    return {OwnedFd(fds[0]), OwnedFd(fds[1])};
}

// Writes `text` from another thread in small pieces, so that reads come short.
std::string read_back(const std::string& text, std::size_t limit) {
    Pipe pipe = make_pipe();
    std::thread writer([&] {
        // Pieces of seven bytes; substr shortens the last one, so 10,000 bytes end in a piece of
        // four.
        for (std::size_t i = 0; i < text.size(); i += 7) {
            EXPECT_TRUE(write_all(pipe.write_end.get(), std::string_view(text).substr(i, 7)));
        }
        // Gives the reader its end of file; without it a read below the limit would never finish.
        pipe.write_end.reset();
    });
    auto read = read_to_end(pipe.read_end.get(), limit);
    // The reader may stop early with bytes left over, so the text must fit the pipe's buffer, or
    // the writer would block and never be joined.
    writer.join();
    EXPECT_TRUE(read.has_value());
    return read.value_or("");
}

TEST(ReadToEnd, ReadsEverythingUnderTheLimit) {
    std::string text(10'000, 'x');
    EXPECT_EQ(read_back(text, 20'000), text);
}

TEST(ReadToEnd, StopsOneByteBeyondTheLimit) {
    std::string text(10'000, 'y');
    EXPECT_EQ(read_back(text, 10'000).size(), 10'000u);
    // The one byte beyond the limit lets a caller tell a text that just fits from one that is too
    // long: 10,000 bytes against 9,999.
    EXPECT_EQ(read_back(text, 9'999).size(), 10'000u);
    EXPECT_EQ(read_back(text, 100).size(), 101u);
}

TEST(ReadUntilFull, ReportsTheBytesBeforeTheEnd) {
    Pipe pipe = make_pipe();
    ASSERT_TRUE(write_all(pipe.write_end.get(), "abc"));
    pipe.write_end.reset();
    char buffer[8] = {};
    auto got = read_until_full(pipe.read_end.get(), buffer);
    ASSERT_TRUE(got.has_value());
    // Three of eight bytes arrived; the count, not a terminator, gives the length.
    EXPECT_EQ(std::string_view(buffer, *got), "abc");
}

TEST(WriteAll, FailsOnAClosedReader) {
    Pipe pipe = make_pipe();
    pipe.read_end.reset();
    // SIGPIPE would end the test process; the program ignores it at start.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ::sigaction(SIGPIPE, &ignore, &previous);
    // With the signal ignored, the write fails with EPIPE instead. The old handling returns before
    // the assertions, since a failing ASSERT leaves the function.
    auto written = write_all(pipe.write_end.get(), "lost");
    ::sigaction(SIGPIPE, &previous, nullptr);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind(), error::IoErrorKind::BrokenPipe);
}

TEST(CurrentDir, MatchesTheKernel) {
    char buffer[4096];
    ASSERT_NE(::getcwd(buffer, sizeof buffer), nullptr);
    auto dir = current_dir();
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(*dir, buffer);
}

} // namespace
} // namespace zev::utils
