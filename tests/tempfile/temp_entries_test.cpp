/*
 * Exercises the owners of temporary directories and files on the real file system: generated
 * names, modes, placement, errors, and removal when the owner is destroyed. Many tests create an
 * entry in an inner block, keep its path outside, and look at the path again once the block has
 * ended. Where one entry lives inside another, the enclosing directory is declared first, because
 * destruction runs in reverse order. The TMPDIR variable and the umask belong to the whole
 * process, so a test that changes one puts it back.
 */
#include <gtest/gtest.h>

#include "support/user_namespace.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

#include "error/exn.hpp"
#include "error/message.hpp"
#include "fd_count.hpp"
#include "tempfile/temp_dir.hpp"
#include "tempfile/temp_file.hpp"

namespace zev::tempfile {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a dangling symlink still counts as existing. A failure of another kind, such as
// an unreadable parent, also reads as absent.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

mode_t mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    // Drops the file type bits and keeps the permission, set-id and sticky bits: a directory's
    // 040700 becomes 0700.
    return st.st_mode & 07777;
}

// Sets TMPDIR for one test and restores it afterwards.
class TmpdirOverride {
  public:
    explicit TmpdirOverride(const char* value) {
        if (const char* old = std::getenv("TMPDIR")) {
            // Copied into a string, because a later setenv or unsetenv may invalidate the pointer
            // that getenv returned.
            old_ = old;
        }
        // Null removes the variable, while "" leaves it set but empty; code reading TMPDIR can
        // tell the two apart.
        if (value == nullptr) {
            ::unsetenv("TMPDIR");
        } else {
            ::setenv("TMPDIR", value, 1);
        }
    }
    ~TmpdirOverride() {
        if (old_) {
            ::setenv("TMPDIR", old_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

  private:
    // Holds nothing if TMPDIR was unset on entry, so that the destructor unsets it again instead
    // of leaving an empty value.
    std::optional<std::string> old_;
};

const std::regex kSixAlnum("[A-Za-z0-9]{6}");

TEST(TempDir, NameModeAndRecursiveRemoval) {
    std::string path;
    {
        auto dir = TempDir::create("", "zev-test-");
        ASSERT_TRUE(dir.has_value()) << dir.error().report();
        // A copy, since the path is needed after `dir` and its own string are gone.
        path = dir->path();
        std::string name = fs::path(path).filename().string();
        // The prefix is nine characters long, so substr(9) below is the generated rest, and
        // regex_match accepts it only if it is six characters in total.
        ASSERT_EQ(name.substr(0, 9), "zev-test-");
        EXPECT_TRUE(std::regex_match(name.substr(9), kSixAlnum)) << name;
        EXPECT_TRUE(fs::is_directory(path));
        EXPECT_EQ(mode_of(path), 0700);
        // Nested content matters here: rmdir refuses a directory that is not empty, so removal has
        // to work from the deepest level up.
        fs::create_directories(path + "/a/b/c");
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before the directory goes away.
        std::ofstream(path + "/a/b/c/file") << "x";
        std::ofstream(path + "/top") << "y";
    }
    EXPECT_FALSE(exists(path));
}

TEST(TempDir, SymlinksInsideAreRemovedNotFollowed) {
    // Lives in the outer block, so that a missing "precious" at the end can only mean that removal
    // went through a link.
    auto outside = TempDir::create("", "zev-outside-");
    ASSERT_TRUE(outside.has_value());
    std::ofstream(outside->path() + "/precious") << "keep";
    std::string path;
    {
        auto dir = TempDir::create("", "zev-links-");
        ASSERT_TRUE(dir.has_value());
        path = dir->path();
        // One link of each kind: a walk that descended into the directory link would delete
        // "precious" through it.
        fs::create_directory_symlink(outside->path(), path + "/dir-link");
        fs::create_symlink(outside->path() + "/precious", path + "/file-link");
    }
    EXPECT_FALSE(exists(path));
    EXPECT_TRUE(exists(outside->path() + "/precious"));
}

TEST(TempDir, CreatedInGivenParent) {
    auto parent = TempDir::create("", "zev-parent-");
    ASSERT_TRUE(parent.has_value());
    auto child = TempDir::create(parent->path(), "child-");
    ASSERT_TRUE(child.has_value());
    EXPECT_EQ(fs::path(child->path()).parent_path().string(), parent->path());
}

TEST(TempDir, UsesTmpdirAndFallsBackToTmpWhenEmpty) {
    auto parent = TempDir::create("", "zev-tmpdir-");
    ASSERT_TRUE(parent.has_value());
    {
        TmpdirOverride set(parent->path().c_str());
        auto dir = TempDir::create("", "in-tmpdir-");
        ASSERT_TRUE(dir.has_value());
        EXPECT_EQ(fs::path(dir->path()).parent_path().string(), parent->path());
    }
    {
        // Set but empty, which must lead to /tmp and not to a path relative to the working
        // directory.
        TmpdirOverride empty("");
        auto dir = TempDir::create("", "zev-empty-tmpdir-");
        ASSERT_TRUE(dir.has_value());
        EXPECT_EQ(fs::path(dir->path()).parent_path().string(), "/tmp");
    }
}

TEST(TempDir, MissingParentIsNotFound) {
    auto parent = TempDir::create("", "zev-missing-");
    ASSERT_TRUE(parent.has_value());
    // The parent exists and only its last component is missing, so creation must report that
    // instead of making the level itself.
    auto dir = TempDir::create(parent->path() + "/nope", "x-");
    ASSERT_FALSE(dir.has_value());
    EXPECT_TRUE(dir.error().has_class(error::ErrorClass::not_found())) << dir.error().report();
}

TEST(TempDir, MoveKeepsTheDirectoryUntilTheLastOwnerGoes) {
    auto made = TempDir::create("", "zev-move-");
    ASSERT_TRUE(made.has_value());
    std::string path = made->path();
    {
        // After the move `made` still holds a TempDir, only an emptied one; assigning the error
        // below is what destroys it.
        TempDir moved(std::move(*made));
        // Dropping the moved-from value must not take the directory along.
        made = std::unexpected(error::make_error(error::Message("dropped")));
        EXPECT_TRUE(exists(path));
    }
    EXPECT_FALSE(exists(path));
}

TEST(TempFile, ExclusiveEmptyFileRemovedOnDestruction) {
    auto dir = TempDir::create("", "zev-files-");
    ASSERT_TRUE(dir.has_value());
    std::string first_path;
    {
        // Both files share directory and prefix, so only the generated suffix can keep their names
        // apart.
        auto first = TempFile::create(dir->path(), "f-");
        auto second = TempFile::create(dir->path(), "f-");
        ASSERT_TRUE(first && second);
        first_path = first->path();
        EXPECT_NE(first->path(), second->path());
        std::string name = fs::path(first_path).filename().string();
        EXPECT_TRUE(std::regex_match(name.substr(2), kSixAlnum)) << name;
        EXPECT_EQ(fs::file_size(first_path), 0U);
        // The umask can only be read by setting it, so it is replaced and restored at once.
        mode_t old = ::umask(022);
        ::umask(old);
        // The umask may only take bits away: 022 leaves 0600 as it is, 0277 would leave 0400.
        EXPECT_EQ(mode_of(first_path), 0600 & ~old);
    }
    EXPECT_FALSE(exists(first_path));
    // Covers the second file too, whose path was not kept.
    EXPECT_TRUE(fs::is_empty(dir->path()));
}

// In a user namespace, where the superuser's privileges do not reach the
// directory, so that the case runs under root as well.
TEST(TempFile, UnwritableDirectoryFails) {
    auto dir = TempDir::create("", "zev-readonly-");
    ASSERT_TRUE(dir.has_value());
    // Read and search stay allowed but writing does not, so no entry can be added.
    ASSERT_EQ(::chmod(dir->path().c_str(), 0500), 0);
    // The outcome travels as a number: 0 for permission denied, 1 if the file was created after
    // all, 2 for another error.
    int outcome = zev::testing::in_user_namespace([&] {
        auto file = TempFile::create(dir->path(), "f-");
        if (file.has_value()) {
            return 1;
        }
        return file.error().has_class(error::ErrorClass::permission_denied()) ? 0 : 2;
    });
    ::chmod(dir->path().c_str(), 0700);
    // Checked only after the mode is back at 0700, so that the skip also leaves a directory whose
    // entries can be removed.
    if (outcome == zev::testing::kNoNamespace) {
        GTEST_SKIP() << "no user namespace to drop file privileges in";
    }
    EXPECT_EQ(outcome, 0);
    EXPECT_TRUE(fs::is_empty(dir->path()));
}

TEST(TempFile, ParentThatIsAFileFails) {
    auto dir = TempDir::create("", "zev-notdir-");
    ASSERT_TRUE(dir.has_value());
    std::ofstream(dir->path() + "/plain") << "x";
    // A regular file used as a directory makes the system call fail with ENOTDIR, whose text is
    // looked for below.
    auto file = TempFile::create(dir->path() + "/plain", "f-");
    ASSERT_FALSE(file.has_value());
    EXPECT_NE(file.error().report().find("creating a temporary file"), std::string::npos);
    EXPECT_NE(file.error().one_line().find("Not a directory"), std::string::npos)
        << file.error().one_line();
}

TEST(TempEntries, LeakNoDescriptors) {
    std::size_t before = open_fd_count();
    {
        auto dir = TempDir::create("", "zev-fds-");
        ASSERT_TRUE(dir.has_value());
        auto file = TempFile::create(dir->path(), "f-");
        ASSERT_TRUE(file.has_value());
        fs::create_directories(dir->path() + "/x/y");
        // Compared while both owners are alive: neither may hold a descriptor open. The check
        // after the block covers the recursive removal as well.
        EXPECT_EQ(open_fd_count(), before);
    }
    EXPECT_EQ(open_fd_count(), before);
}

} // namespace
} // namespace zev::tempfile
