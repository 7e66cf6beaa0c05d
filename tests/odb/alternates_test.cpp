/*
 * Checks how an alternates file becomes a list of object directories. parse turns file content
 * into paths, including quoted ones, and is tested on strings alone. resolve follows those paths
 * from directory to directory; its tests build real directories, write their info/alternates files
 * and start from one of them. Success gives the directories in depth-first order without the
 * starting one. Failure gives an error chain, in which cycle_of looks for the AlternatesError that
 * names a cycle.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>

#include "error/chain.hpp"
#include "odb/alternate/alternates_error.hpp"
#include "odb/alternate/parse.hpp"
#include "odb/alternate/resolve.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace zev::odb::alternate {
namespace {

using zev::testing::make_dirs;
using zev::testing::TempDir;
using zev::testing::write_file;

struct ParseCase {
    const char* name;
    // Backslashes are doubled for C++, so "\\303" stands for the four characters \303 in the file.
    std::string content;
    std::vector<std::string> paths;
};

class Parse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parse, YieldsThePathsInFileOrder) {
    EXPECT_EQ(parse(GetParam().content), GetParam().paths);
}

// Octal escapes need three digits and must fit a byte: \303 is 0xC3, while \400 would be 256 and
// \30 is a digit short. When unquoting fails, the line is kept as it stands, quotes and carriage
// return included. The byte after a closing quote is consumed like a line end, so "/a"x/b gives /a
// and then /b. The length 5 in octal_escapes keeps the NUL inside the expected string.
INSTANTIATE_TEST_SUITE_P(
    Alternates, Parse,
    ::testing::Values(
        ParseCase{"empty", "", {}},
        ParseCase{
            "blank_lines_comment_and_path", "\n\n# a comment\n/abs/objects\n", {"/abs/objects"}},
        ParseCase{"comment_without_line_feed_ends_the_file", "/a\n# last", {"/a"}},
        ParseCase{"carriage_return_stays", "/a/objects\r\n", {"/a/objects\r"}},
        ParseCase{"blanks_stay", "  /a \n", {"  /a "}},
        ParseCase{"last_line_without_line_feed", "/a\n../b", {"/a", "../b"}},
        ParseCase{"quoted_drops_quotes_and_carriage_return",
                  "\"/q/objects\"\r\n/next\n",
                  {"/q/objects", "/next"}},
        ParseCase{
            "unclosed_quote_is_literal", "\"/q/objects\r\n/next\n", {"\"/q/objects\r", "/next"}},
        ParseCase{"unknown_escape_is_literal", "\"/q\\x\"\n", {"\"/q\\x\""}},
        ParseCase{"escapes", "\"/a\\tb\\\\c\\\"d\\nz\"\n", {"/a\tb\\c\"d\nz"}},
        ParseCase{"octal_escapes", "\"/\\303\\244\\000x\"\n", {std::string("/\xc3\xa4\0x", 5)}},
        ParseCase{"octal_out_of_range_is_literal", "\"/\\400\"\n", {"\"/\\400\""}},
        ParseCase{"short_octal_is_literal", "\"/\\30\"\n", {"\"/\\30\""}},
        ParseCase{"quoted_string_may_span_lines", "\"/a\nb\"\n/c\n", {"/a\nb", "/c"}},
        ParseCase{"text_after_closing_quote_starts_a_line", "\"/a\"x/b\n", {"/a", "/b"}},
        ParseCase{"empty_quoted_path_is_dropped", "\"\"\n/a\n", {"/a"}},
        ParseCase{"lone_quote_is_literal", "\"", {"\""}}),
    [](const auto& test) { return std::string(test.param.name); });

// Object directories under one temporary tree, each with its alternates.
class Resolve : public ::testing::Test {
  protected:
    // Creates the info directory too, which list() needs. Without a call to list() the directory
    // has no alternates file.
    std::string objects(const std::string& name) {
        std::string dir = tree_ / name;
        make_dirs(dir + "/info");
        return dir;
    }
    void list(const std::string& dir, const std::string& content) {
        write_file(dir + "/info/alternates", content);
    }

    // The framework builds a new fixture for each test, so no directories carry over from one to
    // the next.
    TempDir tree_;
};

// Looks at the first error of the chain and gives nullptr if it is of another type. Callers keep
// the result alive while they use the pointer.
const AlternatesError* cycle_of(const error::Error& error) {
    return dynamic_cast<const AlternatesError*>(&error.first().resolve());
}

TEST_F(Resolve, WithoutAlternatesFileListsNothing) {
    auto result = resolve(objects("p"), "/");
    ASSERT_TRUE(result) << result.error().report();
    EXPECT_TRUE(result->empty());
}

TEST_F(Resolve, SelfReferenceIsACycleOfOne) {
    std::string p = objects("p");
    list(p, p + "\n");
    auto result = resolve(p, "/");
    ASSERT_FALSE(result);
    const auto* cycle = cycle_of(result.error());
    ASSERT_NE(cycle, nullptr) << result.error().report();
    // The directory that closes the loop isn't repeated at the end: p leads back to p, and p is
    // named once.
    EXPECT_EQ(cycle->cycle().paths, std::vector<std::string>{p});
    EXPECT_EQ(error::display_string(*cycle), "Alternates form a cycle -> " + p);
    EXPECT_TRUE(result.error().has_class(error::ErrorClass::corruption()));
}

TEST_F(Resolve, TwoDirectoriesNamingEachOtherAreACycleInWalkOrder) {
    std::string p = objects("p");
    std::string q = objects("q");
    list(p, q + "\n");
    list(q, p + "\n");
    auto result = resolve(p, "/");
    ASSERT_FALSE(result);
    const auto* cycle = cycle_of(result.error());
    ASSERT_NE(cycle, nullptr) << result.error().report();
    EXPECT_EQ(cycle->cycle().paths, (std::vector<std::string>{p, q}));
    EXPECT_EQ(error::display_string(*cycle), "Alternates form a cycle -> " + p + " -> " + q);
}

TEST_F(Resolve, ADirectoryReachedTwiceIsNoCycle) {
    std::string p = objects("p");
    std::string q = objects("q");
    std::string r = objects("r");
    // r is reached through q first and then directly from p. The second visit adds nothing, and
    // being seen before isn't enough to make a cycle.
    list(p, q + "\n" + r + "\n");
    list(q, r + "\n");
    auto result = resolve(p, "/");
    ASSERT_TRUE(result) << result.error().report();
    EXPECT_EQ(*result, (std::vector<std::string>{q, r}));
}

// Each directory lists every later one: every directory is reached many
// times, first along the deepest route, and none of it is a cycle.
TEST_F(Resolve, ADirectoryListingAllLaterOnesIsWalkedDepthFirstOnce) {
    std::vector<std::string> dirs;
    // With 40 directories there are 2^38 routes from the first to the last, so a walk that entered
    // a directory again on each route would not finish in reasonable time.
    for (int i = 0; i < 40; ++i) {
        dirs.push_back(objects("d" + std::to_string(i)));
    }
    for (std::size_t i = 0; i < dirs.size(); ++i) {
        std::string text;
        for (std::size_t j = i + 1; j < dirs.size(); ++j) {
            text += dirs[j] + "\n";
        }
        list(dirs[i], text);
    }
    auto result = resolve(dirs[0], "/");
    ASSERT_TRUE(result) << result.error().report();
    // The first route goes through d1, d2 and so on down to d39, so the result is in index order.
    EXPECT_EQ(*result, std::vector<std::string>(dirs.begin() + 1, dirs.end()));
}

TEST_F(Resolve, ADirectoryWhoseWalkIsDoneIsNoCycleWhenReachedAgain) {
    std::string p = objects("p");
    std::string q = objects("q");
    std::string r = objects("r");
    std::string s = objects("s");
    list(p, q + "\n" + r + "\n");
    list(q, s + "\n");
    // Through another spelling of the same directory.
    list(r, tree_ / "./s/\n" + q + "\n");
    list(s, "");
    auto result = resolve(p, "/");
    ASSERT_TRUE(result) << result.error().report();
    // r leads to s and q again, but both walks have ended by then, so neither is a cycle or listed
    // twice.
    EXPECT_EQ(*result, (std::vector<std::string>{q, s, r}));
}

TEST_F(Resolve, ACycleBelowOtherRoutesNamesOnlyItsOwnWay) {
    std::string p = objects("p");
    std::string q = objects("q");
    std::string r = objects("r");
    std::string s = objects("s");
    // The walk finishes s, then goes from q to r, which names q while q is still on the current
    // route. The cycle is therefore q and r; p merely leads to it, and s was finished earlier.
    list(p, s + "\n" + q + "\n");
    list(q, s + "\n" + r + "\n");
    list(r, s + "\n" + q + "\n");
    auto result = resolve(p, "/");
    ASSERT_FALSE(result);
    const auto* cycle = cycle_of(result.error());
    ASSERT_NE(cycle, nullptr) << result.error().report();
    EXPECT_EQ(cycle->cycle().paths, (std::vector<std::string>{q, r}));
}

TEST_F(Resolve, RelativeEntriesAreTakenFromTheFirstObjectsDirectory) {
    std::string p = objects("repo/objects");
    std::string q = objects("other/objects");
    objects("repo/objects/nested");
    list(p, "../../other/objects\n");
    // Relative to the repository's objects directory, not to q.
    list(q, "nested\n");
    auto result = resolve(p, "/");
    ASSERT_TRUE(result) << result.error().report();
    // The ".." parts stay in the listed path, and "nested" is joined to p although q's file names
    // it.
    EXPECT_EQ(*result, (std::vector<std::string>{p + "/../../other/objects", p + "/nested"}));
}

TEST_F(Resolve, SymbolicLinksAreComparedByTheirTargets) {
    std::string p = objects("p");
    std::string q = objects("q");
    ASSERT_EQ(::symlink(p.c_str(), (tree_ / "link-to-p").c_str()), 0);
    list(p, q + "\n");
    // The walk runs p, q, link-to-p. The link must be recognised as p to end it, and the cycle
    // shows p as first spelled.
    list(q, tree_ / "link-to-p\n");
    auto result = resolve(p, "/");
    ASSERT_FALSE(result);
    ASSERT_NE(cycle_of(result.error()), nullptr) << result.error().report();
    EXPECT_EQ(cycle_of(result.error())->cycle().paths, (std::vector<std::string>{p, q}));
}

TEST_F(Resolve, MissingAlternateDirectoriesAreListed) {
    std::string p = objects("p");
    // Never created, so there is no alternates file to follow, yet the path is still listed.
    list(p, tree_ / "gone\n");
    auto result = resolve(p, "/");
    ASSERT_TRUE(result) << result.error().report();
    EXPECT_EQ(*result, std::vector<std::string>{tree_ / "gone"});
}

// A quoted entry may hold a NUL byte; its files are refused rather than
// read at a path cut short.
TEST_F(Resolve, AnEntryWithANulByteIsNotCutShort) {
    std::string p = objects("p");
    // Unquoted, the entry is p's path plus a NUL. Cut at the NUL it would read as p itself and be
    // reported as a cycle instead.
    list(p, "\"" + tree_ / "p" + "\\000\"\n");
    auto result = resolve(p, "/");
    ASSERT_FALSE(result);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(result.error().to_string().rfind("Could not read alternates", 0), 0u)
        << result.error().report();
}

TEST_F(Resolve, AFifoAlternatesFileFailsAtOnce) {
    std::string p = objects("p");
    // Opening a FIFO for reading normally blocks until a writer appears, and there is none here,
    // so a plain open would hang the test.
    ASSERT_EQ(::mkfifo((p + "/info/alternates").c_str(), 0600), 0);
    auto result = resolve(p, "/");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string().rfind("Could not read alternates", 0), 0)
        << result.error().report();
    EXPECT_NE(result.error().one_line().find("not a regular file"), std::string::npos)
        << result.error().one_line();
}

TEST_F(Resolve, AnAlternatesDirectoryIsAnError) {
    std::string p = objects("p");
    // A directory in the file's place must not pass for a missing alternates file.
    make_dirs(p + "/info/alternates");
    auto result = resolve(p, "/");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string().rfind("Could not read alternates", 0), 0)
        << result.error().report();
}

} // namespace
} // namespace zev::odb::alternate
