/*
 * Exercises the wake-up socket pair and the remote-filesystem check. The wake tests send
 * notifications on one end and use a non-waiting poll to see whether the other end has bytes,
 * before and after draining. The filesystem tests check a temporary directory, a long path and two
 * paths that must fail.
 */
#include "server/wake_signal.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include "error/error.hpp"
#include "path/remote_fs.hpp"
#include "server/remote_fs.hpp"
#include "support/temp_dir.hpp"

namespace zev::server {
namespace {

bool readable(int fd) {
    // A zero timeout makes poll return at once. Hang-up or error alone also makes it return 1, so
    // POLLIN is tested separately.
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0;
}

TEST(WakeSignal, ABurstNeverBlocksAndDrainsInSlicesOfAtMost1024) {
    auto signal = WakeSignal::create();
    ASSERT_TRUE(signal);
    const WakeSignal& wake = **signal;
    EXPECT_FALSE(readable(wake.reader()));
    // Far more than the socket buffer holds: the surplus is dropped silently.
    for (int i = 0; i < 100'000; ++i) {
        wake.notify();
    }
    ASSERT_TRUE(readable(wake.reader()));
    auto drained = drain_wake_signal(wake.reader());
    ASSERT_TRUE(drained);
    EXPECT_GT(*drained, 0u);
    EXPECT_LE(*drained, 1024u);
    // Each drain follows a positive poll, so it must succeed; only the call after the loop meets
    // an empty socket.
    while (readable(wake.reader())) {
        ASSERT_TRUE(drain_wake_signal(wake.reader()));
    }
    auto empty = drain_wake_signal(wake.reader());
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().kind(), error::IoErrorKind::WouldBlock);
}

TEST(WakeSignal, ServerWakerWakesTheReader) {
    auto signal = WakeSignal::create();
    ASSERT_TRUE(signal);
    ServerWaker waker(*signal);
    waker();
    EXPECT_TRUE(readable((*signal)->reader()));
}

TEST(WakeSignal, NotifyWithTheReaderGoneRaisesNoSignal) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    WakeSignal wake{utils::OwnedFd(fds[0]), utils::OwnedFd(fds[1])};
    ::shutdown(wake.reader(), SHUT_RDWR);
    wake.notify(); // would end the process with SIGPIPE without MSG_NOSIGNAL
    // Reaching this line is the check, since SIGPIPE's default action would kill the process
    // earlier.
    SUCCEED();
}

TEST(RemoteFilesystem, ALocalWorktreePasses) {
    zev::testing::TempDir dir;
    auto remote = path::is_remote_filesystem(dir.path());
    ASSERT_TRUE(remote);
    EXPECT_FALSE(*remote);
    EXPECT_TRUE(check_remote_worktree(dir.path(), false));
    std::string long_path = dir.path() + "/" + std::string(250, 'l');
    ASSERT_EQ(::mkdir(long_path.c_str(), 0700), 0);
    EXPECT_TRUE(path::is_remote_filesystem(long_path));
}

TEST(RemoteFilesystem, FailuresNameTheWorktree) {
    // The explicit length 6 keeps the NUL and the "x"; without it the string would stop at "/tmp".
    auto with_nul = path::is_remote_filesystem(std::string("/tmp\0x", 6));
    ASSERT_FALSE(with_nul);
    EXPECT_EQ(with_nul.error().raw_os_error(), EINVAL);
    // Byte 0xff is never valid UTF-8, so the message shows U+FFFD, the bytes ef bf bd.
    auto checked = check_remote_worktree("/nonexistent/\xff", true);
    ASSERT_FALSE(checked);
    EXPECT_TRUE(checked.error().one_line().starts_with(
        "determining whether worktree '/nonexistent/\xef\xbf\xbd' is on a remote filesystem: "))
        << checked.error().one_line();
}

} // namespace
} // namespace zev::server
