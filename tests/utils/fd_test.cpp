/*
 * Checks that OwnedFd closes its descriptor on destruction, on reset and when another is moved
 * over it, but not after release. The tests keep the raw number and ask the kernel about it
 * afterwards. This works only while nothing opens a descriptor between the close and the check, as
 * the kernel hands out freed numbers again.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "utils/fd.hpp"

namespace zev::utils {
namespace {

bool is_open(int fd) {
    // Only EBADF means that the number is not open.
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

int open_null() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

TEST(OwnedFd, ClosesOnDestruction) {
    int raw = open_null();
    ASSERT_GE(raw, 0);
    {
        OwnedFd fd(raw);
        EXPECT_TRUE(fd);
        EXPECT_EQ(fd.get(), raw);
    }
    EXPECT_FALSE(is_open(raw));
}

TEST(OwnedFd, ReleaseGivesUpOwnership) {
    int raw = open_null();
    {
        OwnedFd fd(raw);
        EXPECT_EQ(fd.release(), raw);
        EXPECT_FALSE(fd);
    }
    // Still open after the owner is gone, so the test has to close it itself.
    EXPECT_TRUE(is_open(raw));
    ::close(raw);
}

TEST(OwnedFd, ResetClosesTheOldDescriptor) {
    int first = open_null();
    int second = open_null();
    OwnedFd fd(first);
    fd.reset(second);
    EXPECT_FALSE(is_open(first));
    EXPECT_EQ(fd.get(), second);
    fd.reset();
    EXPECT_FALSE(is_open(second));
    EXPECT_FALSE(fd);
}

TEST(OwnedFd, MoveTransfersOwnership) {
    int raw = open_null();
    OwnedFd a(raw);
    OwnedFd b(std::move(a));
    EXPECT_FALSE(a); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(b.get(), raw);
    int other = open_null();
    OwnedFd c(other);
    // `c` owns a descriptor already, which the assignment must close and not leak.
    c = std::move(b);
    EXPECT_FALSE(is_open(other));
    EXPECT_EQ(c.get(), raw);
    EXPECT_TRUE(is_open(raw));
}

} // namespace
} // namespace zev::utils
