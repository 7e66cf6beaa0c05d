/*
 * Runs acquire_endpoint, which claims a socket path for one daemon, against real files in a
 * temporary directory. The tests differ in what already lies at the path: nothing, a live
 * listener, a dead socket, some other file or a held lock. They then check the error kind and what
 * is left on disk, and probe_endpoint confirms from the client's side that a claimed socket
 * answers. The returned object owns the socket file and removes it when destroyed, but only while
 * the path still holds the file it bound; inner blocks in the tests trigger that removal.
 */
#include "ipc/endpoint.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "ipc/client.hpp"
#include "ipc/connect.hpp"
#include "support/socket_support.hpp"
#include "support/temp_dir.hpp"

namespace zev::ipc {
namespace {

using error::IoErrorKind;

// lstat looks at the name itself, so a dangling symlink counts as existing. Any failure of lstat
// reads as absent.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// After a failed lstat the zeroed struct makes this return 0, with the failure already recorded.
ino_t inode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return st.st_ino;
}

TEST(AcquireEndpoint, BindsAPrivateListeningSocket) {
    zev::testing::TempDir dir;
    std::string path = dir.path() + "/fsmonitor--daemon.ipc";
    {
        // The block ends the life of `bound` before the last check, which expects its destructor
        // to have removed the socket.
        auto bound = acquire_endpoint(path);
        ASSERT_TRUE(bound) << error::display_string(bound.error());
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(bound->inode(), st.st_ino);
        // The lock covers only the act of acquiring; it is gone while the endpoint is still held.
        EXPECT_FALSE(exists(path + ".lock"));
        auto running = probe_endpoint(path);
        ASSERT_TRUE(running);
        EXPECT_TRUE(*running);
    }
    EXPECT_FALSE(exists(path));
}

TEST(AcquireEndpoint, ALiveDaemonKeepsItsEndpoint) {
    zev::testing::TempDir dir;
    std::string path = dir.path() + "/e.ipc";
    auto first = acquire_endpoint(path);
    ASSERT_TRUE(first);
    auto second = acquire_endpoint(path);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind(), IoErrorKind::AddrInUse);
    EXPECT_EQ(error::display_string(second.error()), "a daemon already owns the IPC endpoint");
    // The refused second attempt must not have replaced or removed the first one's socket file.
    EXPECT_TRUE(first->unchanged());
    EXPECT_FALSE(exists(path + ".lock"));
}

TEST(AcquireEndpoint, AStaleSocketIsReplaced) {
    zev::testing::TempDir dir;
    std::string path = dir.path() + "/e.ipc";
    auto stale = bind_endpoint(path);
    ASSERT_TRUE(stale);
    stale->reset(); // the daemon died: nobody listens, the file stays
    // A second name keeps the old inode from being reused at once.
    ASSERT_EQ(::link(path.c_str(), (path + ".old").c_str()), 0);
    ino_t old_inode = inode_of(path);
    auto bound = acquire_endpoint(path);
    ASSERT_TRUE(bound) << error::display_string(bound.error());
    // A different inode proves that the stale file was replaced by a new socket.
    EXPECT_NE(bound->inode(), old_inode);
    auto running = probe_endpoint(path);
    ASSERT_TRUE(running);
    EXPECT_TRUE(*running);
}

TEST(AcquireEndpoint, OtherFilesAreNeverDeleted) {
    zev::testing::TempDir dir;
    std::string file = dir.path() + "/file.ipc";
    std::ofstream(file) << "keep";
    std::string directory = dir.path() + "/dir.ipc";
    ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
    for (const std::string& path : {file, directory}) {
        auto bound = acquire_endpoint(path);
        ASSERT_FALSE(bound);
        EXPECT_EQ(bound.error().kind(), IoErrorKind::AlreadyExists);
        EXPECT_EQ(error::display_string(bound.error()), "IPC endpoint exists and is not a socket");
        EXPECT_TRUE(exists(path));
        EXPECT_FALSE(exists(path + ".lock"));
    }
}

TEST(AcquireEndpoint, AStaleSocketOfAnotherUserIsLeftAlone) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a file of another user";
    }
    zev::testing::TempDir dir;
    std::string path = dir.path() + "/e.ipc";
    auto stale = bind_endpoint(path);
    ASSERT_TRUE(stale);
    stale->reset();
    // The test runs as root, who could delete this file, so the refusal has to come from an
    // ownership check and not from the file system.
    ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0);
    auto bound = acquire_endpoint(path);
    ASSERT_FALSE(bound);
    EXPECT_EQ(bound.error().kind(), IoErrorKind::PermissionDenied);
    EXPECT_TRUE(exists(path));
}

TEST(AcquireEndpoint, AHeldLockFileIsWaitedForThenReported) {
    zev::testing::TempDir dir;
    std::string path = dir.path() + "/e.ipc";
    // An empty file that no process has open is enough: its mere existence is the lock.
    std::ofstream(path + ".lock") << "";
    auto bound = acquire_endpoint(path);
    ASSERT_FALSE(bound);
    EXPECT_EQ(bound.error().kind(), IoErrorKind::WouldBlock);
    // The I/O error carries the lock's own error as payload. The cast gives null for any other
    // type, so it is checked before use.
    const auto* lock_error = dynamic_cast<const error::Error*>(bound.error().payload());
    ASSERT_NE(lock_error, nullptr);
    EXPECT_TRUE(is_retryable(*lock_error));
    EXPECT_NE(lock_error->one_line().find(path + ".lock"), std::string::npos)
        << lock_error->one_line();
    // Whoever gives up waiting must leave the lock to its holder.
    EXPECT_TRUE(exists(path + ".lock"));

    ASSERT_EQ(::unlink((path + ".lock").c_str()), 0);
    // With the lock gone the same path can be claimed, so the failed attempt left nothing in the
    // way.
    EXPECT_TRUE(acquire_endpoint(path));
}

TEST(AcquireEndpoint, AMissingDirectoryIsNotRetryable) {
    zev::testing::TempDir dir;
    // With no parent directory neither lock nor socket can be created, and the kind differs from
    // the WouldBlock of a held lock.
    auto bound = acquire_endpoint(dir.path() + "/missing/e.ipc");
    ASSERT_FALSE(bound);
    EXPECT_EQ(bound.error().kind(), IoErrorKind::NotFound);
}

TEST(AcquireEndpoint, LongPathsBindThroughAPrivateDirectory) {
    zev::testing::TempDir dir;
    // 150 is more than the 108 bytes Linux has for a socket path, so that one cannot be bound
    // directly.
    for (std::size_t length : {99u, 100u, 150u}) {
        SCOPED_TRACE(length);
        std::string path = testing::long_path_in(dir.path(), length);
        // Taken before the call, so directories that were already there are not blamed on it.
        auto before = testing::tmp_entries("zev-fsm-");
        auto bound = acquire_endpoint(path);
        ASSERT_TRUE(bound) << error::display_string(bound.error());
        EXPECT_TRUE(exists(path));
        // Checked while `bound` is alive: the private directory serves the bind and is not kept
        // for the socket's lifetime.
        EXPECT_EQ(testing::entries_left_behind(before, "zev-fsm-"), std::vector<std::string>{});
        auto running = probe_endpoint(path);
        ASSERT_TRUE(running);
        EXPECT_TRUE(*running);
    }
}

TEST(RemoveEndpointIfUnchanged, AReplacementIsLeftInPlace) {
    zev::testing::TempDir dir;
    std::string path = dir.path() + "/e.ipc";
    {
        auto bound = acquire_endpoint(path);
        ASSERT_TRUE(bound);
        // Puts a different file under the same name, so the destructor must see the change and
        // leave that file alone.
        ASSERT_EQ(::unlink(path.c_str()), 0);
        std::ofstream(path) << "someone else's";
        EXPECT_FALSE(bound->unchanged());
    }
    EXPECT_TRUE(exists(path));
}

} // namespace
} // namespace zev::ipc
