/*
 * Exercises is_git, which decides from what is on disk and from a path's name whether it is a Git
 * directory or a ".git" file, and of which RepositoryKind. The tests lay out a tree in a TempDir,
 * partly with the real git and partly by hand through make_git_dir, then remove or replace one
 * piece of it. Successes are compared as whole RepositoryKind values, so the path a kind carries
 * is checked with it. Failures are checked by error class and message text. The last tests cover
 * git_dir_location, which works on the path's text, and is_bare_candidate, which also looks for an
 * index.
 */
#include "discover/is_git.hpp"

#include <filesystem>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/git_repo.hpp"
#include "support/scoped_chdir.hpp"
#include "support/temp_dir.hpp"

namespace zev::discover {
namespace {

using testing::git_ok;
using testing::init_repo_with_commit;
using testing::make_dirs;
using testing::TempDir;
using testing::write_file;

// A Git directory made by hand: HEAD, objects and refs.
void make_git_dir(const std::string& dir) {
    // Creating the subdirectories also creates dir and its parents, so callers can pass a nested
    // path such as "w/.git/modules/lib" straight in. HEAD is written last, when its directory
    // exists.
    make_dirs(dir + "/objects");
    make_dirs(dir + "/refs");
    write_file(dir + "/HEAD", "ref: refs/heads/main\n");
}

// Gives an empty string for a success, so that a search for an expected text fails the check
// instead of reading an error that is not there.
std::string first_message(const Result<RepositoryKind>& result) {
    return result ? "" : result.error().to_string();
}

TEST(IsGit, ClassifiesWhatGitMakes) {
    TempDir tree;
    init_repo_with_commit(tree / "work", tree.path());
    // Adding a worktree checks out a commit, which is why the repository is made with one. Git
    // names the private directory after the last path component, hence "worktrees/linked" below.
    git_ok(tree / "work", tree.path(), {"worktree", "add", "-q", tree / "linked"});
    git_ok(tree.path(), tree.path(), {"init", "-q", "--bare", tree / "bare.git"});
    // Puts the repository itself in "separate-gd" and leaves a ".git" file in "separate" that
    // points to it.
    git_ok(tree.path(), tree.path(),
           {"init", "-q", "--separate-git-dir", tree / "separate-gd", tree / "separate"});

    auto dot_git = is_git(tree / "work/.git");
    ASSERT_TRUE(dot_git) << dot_git.error().report();
    // The empty WorktreeDotGit is the main worktree's own ".git" directory; for a linked worktree
    // the same kind carries the private directory.
    EXPECT_EQ(*dot_git, RepositoryKind(WorktreeDotGit{}));

    auto bare = is_git(tree / "bare.git");
    ASSERT_TRUE(bare) << bare.error().report();
    EXPECT_EQ(*bare, RepositoryKind(PlainGitDir{}));

    // The ".git" file of a linked worktree names its private Git directory.
    auto linked = is_git(tree / "linked/.git");
    ASSERT_TRUE(linked) << linked.error().report();
    EXPECT_EQ(*linked, RepositoryKind(WorktreeDotGit{tree / "work/.git/worktrees/linked"}));

    // The private directory itself, as an absolute GIT_DIR names it.
    auto private_dir = is_git(tree / "work/.git/worktrees/linked");
    ASSERT_TRUE(private_dir) << private_dir.error().report();
    // PrivateGitDir carries the worktree, not the Git directory: the private "gitdir" file names
    // "linked/.git", and its last component is dropped.
    EXPECT_EQ(*private_dir, RepositoryKind(PrivateGitDir{tree / "linked"}));

    auto separate = is_git(tree / "separate/.git");
    ASSERT_TRUE(separate) << separate.error().report();
    // SubmoduleDotGit is the result for a ".git" file whose target is no linked worktree's private
    // directory, even though no submodule is involved here.
    EXPECT_EQ(*separate, RepositoryKind(SubmoduleDotGit{tree / "separate-gd"}));

    // A worktree directory is no Git directory.
    EXPECT_FALSE(is_git(tree / "work"));
}

TEST(IsGit, RelativeDotGitFileStaysRelativeToItsDirectory) {
    TempDir tree;
    make_git_dir(tree / "real/.git");
    make_dirs(tree / "w/sub");
    // Going up twice from "w/sub" reaches the tree, so the target is "real/.git". The CR and LF
    // must both be trimmed or the path would not exist.
    write_file(tree / "w/sub/.git", "gitdir: ../../real/.git\r\n");

    auto kind = is_git(tree / "w/sub/.git");
    ASSERT_TRUE(kind) << kind.error().report();
    // The target is joined onto the directory of the ".git" file but not normalised, so the ".."
    // components stay in the result.
    EXPECT_EQ(*kind, RepositoryKind(SubmoduleDotGit{tree / "w/sub/../../real/.git"}));
}

TEST(IsGit, ClassifiesSubmoduleDirectoriesByIndexAndName) {
    TempDir tree;
    make_git_dir(tree / "w/.git");
    make_git_dir(tree / "w/.git/modules/lib");
    make_git_dir(tree / "w/.git/modules/bare");
    // The index is the one difference between "lib" and "bare", and it decides between
    // ModulesGitDir and PlainGitDir.
    write_file(tree / "w/.git/modules/lib/index", "");
    make_git_dir(tree / "repo.git");
    // An index alone is not enough: this directory is neither named ".git" nor below a "modules"
    // directory, so it stays plain.
    write_file(tree / "repo.git/index", "");

    EXPECT_EQ(is_git(tree / "w/.git/modules/lib").value(), RepositoryKind(ModulesGitDir{}));
    EXPECT_EQ(is_git(tree / "w/.git/modules/bare").value(), RepositoryKind(PlainGitDir{}));
    EXPECT_EQ(is_git(tree / "repo.git").value(), RepositoryKind(PlainGitDir{}));
    EXPECT_EQ(is_git(tree / "w/.git").value(), RepositoryKind(WorktreeDotGit{}));

    // Declared after the tree, so it is destroyed first and the process has left the directory
    // before that is removed.
    testing::ScopedChdir chdir(tree.path());
    make_git_dir(tree / "modules/lib");
    write_file(tree / "modules/lib/index", "");
    EXPECT_EQ(is_git("modules/lib").value(), RepositoryKind(ModulesGitDir{}));
    // "." is classified by its real name.
    testing::ScopedChdir into(tree / "w/.git");
    EXPECT_EQ(is_git(".").value(), RepositoryKind(WorktreeDotGit{}));
}

TEST(IsGit, HeadThatDoesNotDecodeStillMarksAGitDirectory) {
    TempDir tree;
    make_git_dir(tree / "g");
    // These are 64 hex digits, not the 40 of a SHA-1 id. HEAD has to be readable as a file, but
    // its content need not decode.
    write_file(tree / "g/HEAD", std::string(64, 'a') + "\n");
    EXPECT_TRUE(is_git(tree / "g"));
}

TEST(IsGit, HeadLargerThanTheReadBoundStillMarksAGitDirectory) {
    TempDir tree;
    make_git_dir(tree / "g");
    // At 70021 bytes this is above the 65536 that read_file_bounded accepts, yet the size does not
    // disqualify the directory.
    write_file(tree / "g/HEAD", "ref: refs/heads/main\n" + std::string(70000, '#'));
    EXPECT_TRUE(is_git(tree / "g"));
}

TEST(IsGit, AnyUndecodableHeadCountsButAnUnreadableOneDoesNot) {
    TempDir tree;
    // Every round reuses the directory and replaces HEAD. The contents are text without ref
    // syntax, nothing at all, and two ref names that Git's naming rules forbid: a component
    // starting with a dot, and "..".
    for (const char* content : {"garbage", "", "ref: refs/heads/.invalid\n", "ref: a..b\n"}) {
        make_git_dir(tree / "g");
        write_file(tree / "g/HEAD", content);
        EXPECT_TRUE(is_git(tree / "g")) << content;
    }
    make_git_dir(tree / "zero");
    std::filesystem::remove(tree / "zero/HEAD");
    // The device never reports an end of file, so it has to be refused by its type and not by
    // reading it.
    ASSERT_EQ(::symlink("/dev/zero", (tree / "zero/HEAD").c_str()), 0);
    auto zero = is_git(tree / "zero");
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().one_line(),
              "Could not find a valid HEAD reference: Could not read reference, path=\"" +
                  (tree / "zero/HEAD") + "\": I/O error (InvalidInput): Refusing to read \"" +
                  (tree / "zero/HEAD") + "\" as it is not a regular file");
}

TEST(IsGit, ReportsTheFirstMissingPieceInOrder) {
    TempDir tree;
    // "refs" is absent here too, yet HEAD is what gets reported, which shows that HEAD is checked
    // first.
    make_dirs(tree / "no-head/objects");
    auto no_head = is_git(tree / "no-head");
    // The 29 characters run up to and including the comma and space; what follows them is left
    // open. The message says ".git/HEAD" whatever the directory is called.
    EXPECT_EQ(first_message(no_head).substr(0, 29), "Missing HEAD at \".git/HEAD\", ");
    EXPECT_TRUE(no_head.error().has_class(error::ErrorClass::not_found()));

    make_git_dir(tree / "no-objects");
    std::filesystem::remove(tree / "no-objects/objects");
    auto no_objects = is_git(tree / "no-objects");
    ASSERT_FALSE(no_objects);
    EXPECT_NE(first_message(no_objects)
                  .find("Expected an objects directory at \"" + (tree / "no-objects/objects")),
              std::string::npos);

    make_git_dir(tree / "no-refs");
    std::filesystem::remove(tree / "no-refs/refs");
    // A plain file takes the place of "refs", so existence alone does not satisfy the check; it
    // must be a directory.
    write_file(tree / "no-refs/refs", "");
    auto no_refs = is_git(tree / "no-refs");
    ASSERT_FALSE(no_refs);
    EXPECT_NE(first_message(no_refs).find("Expected a refs directory at"), std::string::npos);

    // The format of a ".git" file is checked before anything it names.
    write_file(tree / "bad-file", "gitdir:/nowhere\n");
    auto bad_file = is_git(tree / "bad-file");
    ASSERT_FALSE(bad_file);
    EXPECT_TRUE(bad_file.error().has_class(error::ErrorClass::validation()));
}

TEST(IsGit, HeadOnlyUnderRefsIsCorruption) {
    TempDir tree;
    make_git_dir(tree / "g");
    std::filesystem::remove(tree / "g/HEAD");
    // With a directory in its place, HEAD cannot be read as a ref, and the lookup goes on to the
    // names below "refs". "refs/heads" is still empty, so nothing is found at first.
    make_dirs(tree / "g/HEAD");
    make_dirs(tree / "g/refs/heads");
    auto none = is_git(tree / "g");
    ASSERT_FALSE(none);
    EXPECT_NE(none.error().report().find("The ref partially named HEAD could not be found"),
              std::string::npos);

    // Now the lookup succeeds, but under another name than the one asked for. That is reported as
    // corruption rather than accepted as HEAD.
    write_file(tree / "g/refs/heads/HEAD", std::string(40, '0') + "\n");
    auto corrupt = is_git(tree / "g");
    ASSERT_FALSE(corrupt);
    EXPECT_TRUE(corrupt.error().has_class(error::ErrorClass::corruption()));
    EXPECT_NE(first_message(corrupt).find("Expected HEAD at \".git/HEAD\", got "
                                          "\".git/refs/heads/HEAD\""),
              std::string::npos);
}

TEST(IsGit, FifosInPlaceOfSmallFilesFailFast) {
    TempDir tree;
    make_git_dir(tree / "head-fifo");
    std::filesystem::remove(tree / "head-fifo/HEAD");
    // Opening a FIFO for reading normally blocks until a writer appears, so a regression here
    // would show as a hanging test rather than a failed check.
    ASSERT_EQ(::mkfifo((tree / "head-fifo/HEAD").c_str(), 0600), 0);
    auto head = is_git(tree / "head-fifo");
    ASSERT_FALSE(head);
    EXPECT_NE(head.error().report().find("Could not find a valid HEAD reference"),
              std::string::npos);

    ASSERT_EQ(::mkfifo((tree / "dot-git-fifo").c_str(), 0600), 0);
    EXPECT_FALSE(is_git(tree / "dot-git-fifo"));

    // A ".git" file whose Git directory has a FIFO as "commondir".
    make_git_dir(tree / "private");
    ASSERT_EQ(::mkfifo((tree / "private/commondir").c_str(), 0600), 0);
    write_file(tree / "dot-git", "gitdir: " + (tree / "private") + "\n");
    auto commondir = is_git(tree / "dot-git");
    ASSERT_FALSE(commondir);
    EXPECT_NE(first_message(commondir).find("The worktree's private repo's commondir file at \"" +
                                            (tree / "private/commondir") +
                                            "\" is missing or could not be read"),
              std::string::npos);
}

TEST(IsGit, EmptyCommondirBehindADotGitFileIsAnError) {
    TempDir tree;
    make_git_dir(tree / "private");
    // The newline is trimmed away, which leaves an empty path.
    write_file(tree / "private/commondir", "\n");
    write_file(tree / "dot-git", "gitdir: " + (tree / "private") + "\n");
    EXPECT_FALSE(is_git(tree / "dot-git"));

    // Tested directly, the same directory is only unclassified.
    EXPECT_EQ(is_git(tree / "private").value(), RepositoryKind(PlainGitDir{}));
}

TEST(IsGit, PrivateDirectoryWithoutGitdirFileIsPlain) {
    TempDir tree;
    make_git_dir(tree / "main/.git");
    make_git_dir(tree / "main/.git/worktrees/wt");
    // "commondir" and "index" are there but "gitdir" is not, so there is no worktree that a
    // PrivateGitDir could carry. The index does not make it a ModulesGitDir either, since the
    // directory is below "worktrees".
    write_file(tree / "main/.git/worktrees/wt/commondir", "../..\n");
    write_file(tree / "main/.git/worktrees/wt/index", "");
    EXPECT_EQ(is_git(tree / "main/.git/worktrees/wt").value(), RepositoryKind(PlainGitDir{}));
}

TEST(IsGit, MissingPathNamesItsMetadata) {
    TempDir tree;
    auto missing = is_git(tree / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string().substr(0, 30), "Could not retrieve metadata of");
    EXPECT_TRUE(missing.error().has_class(error::ErrorClass::not_found()));
}

struct LocationCase {
    std::string path;
    // No value means that the path's text gives no hint about its role.
    std::optional<GitDirLocation> expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the path for a failing
// case instead of the raw bytes of the struct.
void PrintTo(const LocationCase& c, std::ostream* os) {
    *os << c.path;
}

class GitDirLocationTable : public ::testing::TestWithParam<LocationCase> {};

TEST_P(GitDirLocationTable, LooksBelowTheNearestDotGit) {
    EXPECT_EQ(git_dir_location(GetParam().path), GetParam().expected);
}

// None of these paths has to exist. "/w/.git/modules" has no value because a component must follow
// "modules". The relative "modules/lib" counts as if the current directory were the ".git"
// directory, while "/modules/lib" has no ".git" above it and does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, GitDirLocationTable,
    ::testing::Values(LocationCase{"/w/.git", GitDirLocation::DotGit},
                      LocationCase{"/w/.git/modules/lib", GitDirLocation::UnderModules},
                      LocationCase{"/w/.git/modules/a/b", GitDirLocation::UnderModules},
                      LocationCase{"/w/.git/worktrees/x", GitDirLocation::UnderWorktrees},
                      LocationCase{"/w/.git/modules", std::nullopt},
                      LocationCase{"modules/lib", GitDirLocation::UnderModules},
                      LocationCase{"/modules/lib", std::nullopt}, LocationCase{"lib", std::nullopt},
                      LocationCase{"/w/x/lib", std::nullopt}));

TEST(IsBareCandidate, FalseWithIndexOrWhenNamedDotGit) {
    TempDir tree;
    make_dirs(tree / "bare");
    make_dirs(tree / "indexed");
    write_file(tree / "indexed/index", "");
    // Empty and without an index, so the name alone rules it out. "bare" is just as empty and
    // passes: a candidate is not yet known to be a Git directory.
    make_dirs(tree / ".git");
    EXPECT_TRUE(is_bare_candidate(tree / "bare"));
    EXPECT_FALSE(is_bare_candidate(tree / "indexed"));
    EXPECT_FALSE(is_bare_candidate(tree / ".git"));
}

} // namespace
} // namespace zev::discover
