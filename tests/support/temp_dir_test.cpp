/*
 * Checks where the temporary directory is made, how files are written into it, and above all what
 * its removal does to locked directories, symbolic links and moved-from objects. The permission
 * test runs its removal in a forked child without the overriding capabilities, since a privileged
 * process would pass even if removal never repaired a mode.
 */
#include "support/temp_dir.hpp"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/scoped_env.hpp"

namespace zev::testing {
namespace {

namespace fs = std::filesystem;

TEST(TestTempDir, IsAPrivateRealDirectoryUnderTmpdir) {
    TempDir parent;
    fs::create_directory(parent / "real");
    fs::create_directory_symlink(parent / "real", parent / "link");
    // TMPDIR goes through the link, yet the parent expected below is "real": the path must come
    // out resolved.
    ScopedEnv tmpdir("TMPDIR", parent / "link");
    TempDir dir;
    EXPECT_EQ(fs::path(dir.path()).parent_path(), parent / "real");
    struct stat st {};
    ASSERT_EQ(::stat(dir.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(dir / "a/b", dir.path() + "/a/b");
}

TEST(TestTempDir, WritesFilesBelowNewDirectories) {
    TempDir dir;
    // The explicit length 3 keeps the NUL in the string. Built from the literal alone, it would
    // end after "x".
    std::string file = dir.write("a/b/c", std::string("x\0y", 3));
    EXPECT_EQ(file, dir / "a/b/c");
    EXPECT_EQ(read_file(file), std::string("x\0y", 3));
}

// Runs `body` in a forked child that has given up the capabilities that
// override file permissions, as an unprivileged owner of the files would have
// none; returns its exit code, or -1.
int without_permission_override(const std::function<int()>& body) {
    pid_t child = ::fork();
    if (child == 0) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
        if (::syscall(SYS_capget, &header, data) != 0) {
            ::_exit(2);
        }
        // Version 3 of the interface splits the set into two 32-bit words. Both capabilities sit
        // in the first, and the change takes effect only with the `capset` call below.
        for (auto& set : data) {
            set.effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        }
        ::_exit(::syscall(SYS_capset, &header, data) == 0 ? body() : 2);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

TEST(TestTempDir, RemovesEntriesWhoseDirectoriesWereClosed) {
    TempDir dir;
    std::string path = dir.path();
    dir.write("locked/inner/file", "x");
    dir.write("unreadable/file", "x");
    // Modes are changed from the inside out, as an unprivileged owner could no longer reach
    // "locked/inner" once "locked" has mode 0.
    ASSERT_EQ(::chmod((dir / "locked/inner/file").c_str(), 0400), 0);
    ASSERT_EQ(::chmod((dir / "locked/inner").c_str(), 0500), 0);
    ASSERT_EQ(::chmod((dir / "locked").c_str(), 0), 0);
    ASSERT_EQ(::chmod((dir / "unreadable").c_str(), 0300), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0500), 0);
    // The child moves from its own copy of `dir`, so the parent's object still holds the path and
    // its destructor runs on it again later. Outcome 0 means removed, 1 still there, 2 a failed
    // capability call and -1 a child that did not exit normally.
    int outcome = without_permission_override([&] {
        { TempDir removed(std::move(dir)); }
        struct stat st {};
        return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT ? 0 : 1;
    });
    EXPECT_EQ(outcome, 0);
}

TEST(TestTempDir, LeavesTheTargetsOfSymbolicLinksAlone) {
    TempDir outside;
    std::string kept = outside.write("kept", "x");
    // Mode 0500 serves as a probe: a removal that followed the link would add the owner's write
    // bit and leave 0700.
    ASSERT_EQ(::chmod(outside.path().c_str(), 0500), 0);
    {
        TempDir dir;
        fs::create_directory_symlink(outside.path(), dir / "link");
    }
    struct stat st {};
    ASSERT_EQ(::stat(outside.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0500u);
    EXPECT_TRUE(fs::exists(kept));
}

TEST(TestTempDir, MovingHandsOverTheDirectory) {
    TempDir first;
    std::string path = first.path();
    TempDir second(std::move(first));
    EXPECT_EQ(second.path(), path);
    TempDir third;
    std::string replaced = third.path();
    // Assignment has to delete the directory `third` held before it takes over the other one,
    // which is why `replaced` must be gone while `path` remains.
    third = std::move(second);
    EXPECT_EQ(third.path(), path);
    EXPECT_FALSE(fs::exists(replaced));
    EXPECT_TRUE(fs::is_directory(path));
}

} // namespace
} // namespace zev::testing
