/*
 * Checks symlink resolution that walks a path name by name and carries on through names that do
 * not exist. Tests create real links in temporary directories and compare the resolved text. A
 * second argument supplies the current directory for relative paths; without it the directory of
 * the process is read. Two budgets bound the walk, 32 links and 2048 names, and both are tested at
 * the last accepted value and just past it.
 */
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "error/error_class.hpp"
#include "error/io_error.hpp"
#include "path/realpath.hpp"
#include "support/temp_dir.hpp"

namespace zev::path {
namespace {

using testing::TempDir;

void make_dir(const std::string& path) {
    // A fatal assertion returns from this helper only, so the calling test continues after a
    // failure.
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
}

// The target is stored exactly as given and need not exist. A relative one is later interpreted
// from the directory that holds the link.
void make_link(const std::string& target, const std::string& link) {
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link;
}

// Class, exact message and source location are tested together; callers print the full report
// because a bare false would not show which part differed.
bool is_validation_error(const error::Error& e, std::string_view text) {
    return e.has_class(error::ErrorClass::validation()) && e.one_line() == text &&
           e.to_string().find(", at src/path/realpath.cpp:") != std::string::npos;
}

TEST(Realpath, EmptyPathIsInvalid) {
    auto got = realpath("", "/");
    ASSERT_FALSE(got);
    EXPECT_TRUE(is_validation_error(got.error(), "Empty is not a valid path"))
        << got.error().report();
}

TEST(Realpath, ParentOfRootIsAnError) {
    // With no name before it, ".." has nothing to remove. The same holds for a relative ".." when
    // the current directory is empty.
    auto got = realpath("/..", "");
    ASSERT_FALSE(got);
    EXPECT_TRUE(is_validation_error(
        got.error(), "Ran out of path components while following parent component '..'"))
        << got.error().report();

    auto relative = realpath("..", "");
    ASSERT_FALSE(relative);
}

TEST(Realpath, LexicalPartsWithoutLinks) {
    TempDir tmp;
    // A missing name is not an error, and a following ".." simply takes it away again, where the
    // kernel would refuse the path.
    EXPECT_EQ(realpath("/zev-no-such-dir/..", "").value(), "/");
    EXPECT_EQ(realpath("/zev-no-such-dir/a/./b//", "").value(), "/zev-no-such-dir/a/b");
    EXPECT_EQ(realpath("x/../y", tmp.path()).value(), tmp / "y");
    EXPECT_EQ(realpath(".", tmp.path()).value(), tmp.path());
    // The current directory is used as given, neither resolved nor normalised.
    EXPECT_EQ(realpath("a", "/zev-no-such-dir/./b").value(), "/zev-no-such-dir/./b/a");
    EXPECT_EQ(realpath("/abs", "/ignored").value(), "/abs");
}

TEST(Realpath, MissingTailIsAppendedToTheResolvedPrefix) {
    TempDir tmp;
    make_dir(tmp / "real");
    make_link("real", tmp / "link");
    // Only "link" is replaced; the missing names are carried over behind its target.
    EXPECT_EQ(realpath(tmp / "link/missing/deeper").value(), tmp / "real/missing/deeper");
}

TEST(Realpath, RelativeLinkTargetPopsTheLinkFirst) {
    // d/l -> ../t, met in d/l/x: the link's own name goes, then ".." pops d.
    TempDir tmp;
    make_dir(tmp / "d");
    make_dir(tmp / "t");
    make_link("../t", tmp / "d/l");
    EXPECT_EQ(realpath(tmp / "d/l/x").value(), tmp / "t/x");
    EXPECT_EQ(realpath("d/l/x", tmp.path()).value(), tmp / "t/x");
}

TEST(Realpath, AbsoluteLinkTargetRestartsAtTheRoot) {
    TempDir tmp;
    make_dir(tmp / "t");
    make_link(tmp / "t", tmp / "abs");
    // The absolute target replaces everything resolved so far, then the remaining "x" is appended.
    EXPECT_EQ(realpath("abs/x", tmp.path()).value(), tmp / "t/x");
}

TEST(Realpath, LinkToALinkResolvesThrough) {
    TempDir tmp;
    make_dir(tmp / "t");
    make_link("t", tmp / "one");
    make_link("one/", tmp / "two");
    // "two" leads to "one/" and that to "t"; the trailing slash in the target and the dot in the
    // path leave no trace in the result.
    EXPECT_EQ(realpath(tmp / "two/./f").value(), tmp / "t/f");
}

// A chain l1 -> l2 -> ... -> l<count> -> target.
void make_chain(const TempDir& tmp, int count) {
    make_dir(tmp / "target");
    for (int i = 1; i <= count; ++i) {
        // The last link points at the directory, so starting from l1 follows exactly `count`
        // links.
        std::string next = i == count ? "target" : fmt::format("l{}", i + 1);
        make_link(next, tmp / fmt::format("l{}", i));
    }
}

TEST(Realpath, ThirtyTwoLinksResolve) {
    TempDir tmp;
    make_chain(tmp, 32);
    EXPECT_EQ(realpath(tmp / "l1/f").value(), tmp / "target/f");
}

TEST(Realpath, TheThirtyThirdLinkFails) {
    TempDir tmp;
    // One link more than the accepted chain, and the path ends at the link itself, so the budget
    // applies without any name after it.
    make_chain(tmp, 33);
    auto got = realpath(tmp / "l1");
    ASSERT_FALSE(got);
    EXPECT_TRUE(is_validation_error(
        got.error(), "The maximum allowed number 32 of symlinks in path is exceeded"))
        << got.error().report();
}

TEST(Realpath, SelfLinkStopsAtTheLinkLimit) {
    TempDir tmp;
    // Following this link always leads back to it, so the link budget is what ends the walk.
    make_link("self", tmp / "self");
    auto got = realpath(tmp / "self");
    ASSERT_FALSE(got);
    EXPECT_TRUE(is_validation_error(
        got.error(), "The maximum allowed number 32 of symlinks in path is exceeded"))
        << got.error().report();
}

std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

TEST(Realpath, TooManyNamesStopAtTheStepLimit) {
    // Each "n/.." is one step; ".." and "." are not counted.
    auto fine = realpath("/" + repeated("n/./../", 2048), "");
    ASSERT_TRUE(fine) << fine.error().report();
    EXPECT_EQ(*fine, "/");
    // 2048 names just fitted above; the extra "n" is number 2049.
    auto got = realpath("/" + repeated("n/../", 2048) + "n", "");
    ASSERT_FALSE(got);
    EXPECT_TRUE(is_validation_error(
        got.error(),
        "Cannot resolve symlinks in path with more than 2048 components (takes too long)"))
        << got.error().report();
}

TEST(Realpath, NamesFromLinkTargetsCountAsSteps) {
    // l<i> -> "n/../" * 800 + next: every name of every target is a step.
    auto make_links = [](const TempDir& tmp, int count) {
        for (int i = 1; i <= count; ++i) {
            std::string next = i == count ? "end" : fmt::format("l{}", i + 1);
            // Each repetition is 5 bytes, so a target takes 4000 bytes plus a short name. That
            // stays under the usual 4096-byte limit for link targets, which leaves little room to
            // raise the count.
            make_link(repeated("n/../", 800) + next, tmp / fmt::format("l{}", i));
        }
    };
    TempDir two;
    make_links(two, 2);
    // Two targets bring 2 * 801 = 1602 names, which together with those of the temporary path stay
    // within 2048. Three bring 2403 and go over.
    EXPECT_EQ(realpath(two / "l1").value(), two / "end");
    TempDir three;
    make_links(three, 3);
    auto got = realpath(three / "l1");
    ASSERT_FALSE(got);
    EXPECT_TRUE(is_validation_error(
        got.error(),
        "Cannot resolve symlinks in path with more than 2048 components (takes too long)"))
        << got.error().report();
}

TEST(Realpath, ANulByteStopsResolutionWithoutReachingTheKernel) {
    TempDir tmp;
    make_dir(tmp / "t");
    make_link("t", tmp / "link");
    // Everything from the name holding the NUL on stays as written, even
    // though the path cut at the NUL would name a link.
    std::string path = tmp / std::string("link\0zzz/link", 14);
    auto got = realpath(path);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, path);
    // A link before the NUL is still followed; the part kept as written begins at the name that
    // contains it. The lengths count the NUL: 8 bytes before, 5 after.
    std::string before_nul = tmp / std::string("link/x\0y", 8);
    EXPECT_EQ(realpath(before_nul).value(), tmp / std::string("t/x\0y", 5));
}

TEST(Realpath, PathsTheKernelCannotTakeAreRefused) {
    std::string path = "/zev-no-such-dir";
    // Nine bytes are added at a time until the path passes PATH_MAX. That takes roughly 455 names,
    // far below the step budget, so the length rule is the one that must trip.
    while (path.size() <= PATH_MAX) {
        path += "/abcdefgh";
    }
    auto got = realpath(path, "");
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().has_class(error::ErrorClass::validation()));
    EXPECT_NE(got.error().one_line().find("must not be longer than 4095 bytes"), std::string::npos)
        << got.error().report();
}

TEST(Realpath, AFailedQueryKeepsTheName) {
    // A name longer than any directory entry can be fails its query.
    TempDir tmp;
    // Linux file systems commonly allow 255 bytes per name. The failed query is treated like a
    // missing entry, not reported.
    std::string long_name(300, 'n');
    EXPECT_EQ(realpath(tmp / long_name).value(), tmp / long_name);
}

TEST(Realpath, RelativePathUsesTheProcessCurrentDirectory) {
    TempDir tmp;
    make_dir(tmp / "t");
    make_link("t", tmp / "link");
    char saved[PATH_MAX];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
    auto got = realpath("link/x");
    auto dot = realpath(".");
    // The working directory belongs to the whole process, so it is restored before the results are
    // checked; a failing check then cannot leave later tests in a directory that is about to go.
    ASSERT_EQ(::chdir(saved), 0);
    EXPECT_EQ(got.value(), tmp / "t/x");
    EXPECT_EQ(dot.value(), tmp.path());
}

TEST(Realpath, UnreadableCurrentDirectoryIsAnIoError) {
    TempDir tmp;
    make_dir(tmp / "gone");
    char saved[PATH_MAX];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(::chdir((tmp / "gone").c_str()), 0);
    // Removing the directory the process stands in makes the system unable to name it, which
    // surfaces as a not-found error.
    ASSERT_EQ(::rmdir((tmp / "gone").c_str()), 0);
    auto relative = realpath("x");
    // An absolute path does not need the current directory and still resolves.
    auto absolute = realpath("/x");
    ASSERT_EQ(::chdir(saved), 0);
    ASSERT_FALSE(relative);
    EXPECT_TRUE(relative.error().has_class(error::ErrorClass::not_found()))
        << relative.error().report();
    EXPECT_NE(relative.error().to_string().find(", at src/path/realpath.cpp:"), std::string::npos);
    EXPECT_EQ(absolute.value(), "/x");
}

} // namespace
} // namespace zev::path
