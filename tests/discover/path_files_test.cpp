/*
 * Checks the helpers that read the small files inside a Git directory. read_file_bounded guards
 * against size and file type, read_path_file turns such a file into a trimmed path, and
 * read_worktree_gitdir finds a worktree from a private directory's "gitdir" file. without_dot_git
 * works on the path text alone. The I/O error kinds are pinned because they tell the failures
 * apart.
 */
#include "discover/path_files.hpp"

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace zev::discover {
namespace {

using testing::TempDir;
using testing::write_file;

TEST(ReadFileBounded, ReadsUpToTheLimitAndRefusesMore) {
    TempDir tree;
    // The limit is inclusive: a file of exactly this size is read whole, and one more byte is
    // refused.
    write_file(tree / "max", std::string(path::kMaxSmallFileBytes, 'x'));
    write_file(tree / "over", std::string(path::kMaxSmallFileBytes + 1, 'x'));

    auto max = path::read_file_bounded(tree / "max");
    ASSERT_TRUE(max);
    EXPECT_EQ(max->size(), path::kMaxSmallFileBytes);

    auto over = path::read_file_bounded(tree / "over");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind(), error::IoErrorKind::Other);
    EXPECT_EQ(error::display_string(over.error()),
              "Refusing to open files larger than 65536 bytes, \"" + (tree / "over") +
                  "\" was 65537 bytes large");
}

TEST(ReadFileBounded, RefusesFifosAndDevicesWithoutBlocking) {
    TempDir tree;
    ASSERT_EQ(::mkfifo((tree / "fifo").c_str(), 0600), 0);
    // The links show that the type of the target counts, not that of the link. An ordinary open of
    // the FIFO would wait for a writer, and a read of the device would never reach an end.
    std::filesystem::create_symlink(tree / "fifo", tree / "to-fifo");
    std::filesystem::create_symlink("/dev/zero", tree / "to-zero");

    for (const char* name : {"fifo", "to-fifo", "to-zero"}) {
        auto read = path::read_file_bounded(tree / name);
        ASSERT_FALSE(read) << name;
        EXPECT_EQ(read.error().kind(), error::IoErrorKind::InvalidInput) << name;
        EXPECT_NE(error::display_string(read.error()).find("is not a regular file"),
                  std::string::npos);
    }
}

TEST(ReadFileBounded, TellsMissingFilesAndDirectoriesApart) {
    TempDir tree;
    auto missing = path::read_file_bounded(tree / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), error::IoErrorKind::NotFound);

    auto directory = path::read_file_bounded(tree.path());
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error().kind(), error::IoErrorKind::IsADirectory);

    // A C call would stop at the NUL and open "a" instead, so such a path must be rejected before
    // it reaches the system.
    auto nul = path::read_file_bounded(std::string(tree / "a") + '\0' + "b");
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error().kind(), error::IoErrorKind::InvalidInput);
}

TEST(ReadPathFile, TrimsTrailingSpaceAndTellsAbsentFromEmpty) {
    TempDir tree;
    write_file(tree / "commondir", "../..\n");
    write_file(tree / "empty", " \n");

    auto value = path::read_path_file(tree / "commondir");
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, "../..");

    auto absent = path::read_path_file(tree / "missing");
    // Absence is a success that holds no value, so the result has two levels to check. A file that
    // is there but blank is an error instead, as the last case shows.
    ASSERT_TRUE(absent);
    EXPECT_FALSE(*absent);

    auto empty = path::read_path_file(tree / "empty");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().kind(), error::IoErrorKind::InvalidData);
    EXPECT_EQ(error::display_string(empty.error()),
              "Refusing to read an empty path from \"" + (tree / "empty") + "\"");
}

TEST(ReadWorktreeGitdir, JoinsRelativeValuesAndDropsDotGit) {
    TempDir tree;
    testing::make_dirs(tree / "relative");
    testing::make_dirs(tree / "absolute");
    testing::make_dirs(tree / "none");
    write_file(tree / "relative/gitdir", "../wt/.git\n");
    write_file(tree / "absolute/gitdir", "/srv/wt/.git\n");

    // The second argument is handed through as commondir and plays no part in finding the
    // worktree.
    auto relative = path::read_worktree_gitdir(tree / "relative", "../..");
    ASSERT_TRUE(relative);
    // The value "../wt/.git" is joined onto the private directory and loses its last component;
    // the ".." is not resolved.
    EXPECT_EQ(relative->worktree, tree / "relative/../wt");
    EXPECT_EQ(relative->commondir, "../..");

    auto absolute = path::read_worktree_gitdir(tree / "absolute", "x");
    ASSERT_TRUE(absolute);
    // An absolute value is used as it stands, without the private directory in front.
    EXPECT_EQ(absolute->worktree, "/srv/wt");

    EXPECT_FALSE(path::read_worktree_gitdir(tree / "none", "x"));
}

struct WithoutDotGitCase {
    std::string input;
    std::string expected;
};

void PrintTo(const WithoutDotGitCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.input);
}

class WithoutDotGit : public ::testing::TestWithParam<WithoutDotGitCase> {};

TEST_P(WithoutDotGit, RemovesOnlyAnExactLastDotGit) {
    EXPECT_EQ(path::without_dot_git(GetParam().input), GetParam().expected);
}

// The comparison is by whole component and exact case, so "repo.git" and ".GIT" stay, while a
// trailing slash does not hide the match. A lone ".git" gives an empty string, not ".".
INSTANTIATE_TEST_SUITE_P(Cases, WithoutDotGit,
                         ::testing::Values(WithoutDotGitCase{"/w/.git", "/w"},
                                           WithoutDotGitCase{"/w/.git/", "/w"},
                                           WithoutDotGitCase{".git", ""},
                                           WithoutDotGitCase{"/w/repo.git", "/w/repo.git"},
                                           WithoutDotGitCase{"/w/.GIT", "/w/.GIT"},
                                           WithoutDotGitCase{"/w/.git/x", "/w/.git/x"}));

} // namespace
} // namespace zev::discover
