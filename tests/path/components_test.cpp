/*
 * Pins down how a path splits into components and what the operations built on that model return:
 * comparison, prefix test, pop, join and parent. Everything here is textual and no test touches
 * the file system. Repeated slashes and inner dots vanish, while ".." is kept and never cancels
 * the name before it. Where a result is meant to be a view, the tests compare data pointers as
 * well as text, so returning a copy would fail them.
 */
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "path/components.hpp"
#include "path/path_buffer.hpp"
#include "support/print_fields.hpp"

namespace zev::path {
namespace {

// Components written as a compact text: "/" root, "." current dir, ".."
// parent, anything else a name; joined by "|".
std::string describe(std::string_view path) {
    std::string out;
    for (const Component& c : split_components(path)) {
        // Each component appends some text, so an empty result reliably means that this is the
        // first one and needs no separator.
        if (!out.empty()) {
            out += "|";
        }
        switch (c.kind) {
        case ComponentKind::Root:
            out += "<root>";
            break;
        case ComponentKind::CurDir:
            out += "<cur>";
            break;
        case ComponentKind::ParentDir:
            out += "<parent>";
            break;
        case ComponentKind::Name:
            // Copied with its length, so a NUL or a byte that is not valid UTF-8 inside a name
            // reaches the comparison intact.
            out += std::string(c.text);
            break;
        }
    }
    return out;
}

// The expected side is written in the notation that describe() produces, with an empty string for
// no components.
struct SplitCase {
    std::string path;
    std::string components;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.path, c.components);
}

class Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split, FollowsTheComponentModel) {
    EXPECT_EQ(describe(GetParam().path), GetParam().components) << GetParam().path;
}

// A dot counts only at the start of a relative path: "./a" keeps it, "/./a" and "a/." drop it.
// Names that merely begin with dots, such as "..b" or "...", stay names, and a backslash does not
// separate. The last row gives explicit lengths because its text contains a NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, Split,
    ::testing::Values(SplitCase{"", ""}, SplitCase{"/", "<root>"}, SplitCase{"///", "<root>"},
                      SplitCase{"a//b/./c/", "a|b|c"}, SplitCase{"./a/..", "<cur>|a|<parent>"},
                      SplitCase{".", "<cur>"}, SplitCase{"./", "<cur>"}, SplitCase{"a/.", "a"},
                      SplitCase{"a/./.", "a"}, SplitCase{".a/..b/...", ".a|..b|..."},
                      SplitCase{"..", "<parent>"}, SplitCase{"../..", "<parent>|<parent>"},
                      SplitCase{"//a/../b", "<root>|a|<parent>|b"}, SplitCase{"/./a", "<root>|a"},
                      SplitCase{".//a", "<cur>|a"}, SplitCase{"a\\b", "a\\b"},
                      SplitCase{std::string("n\0l/\xff", 5), std::string("n\0l|\xff", 5)}));

// Resumed just past a slash, the splitting goes on as if it had taken the
// components before that slash: a comparison skips a shared prefix this way.
TEST(Components, ResumedPastASlashYieldsTheComponentsAfterIt) {
    for (std::string_view path : {"/a/b", "//a/./b/", "./a/../b", "a//b/./c/", "/./..//x/."}) {
        std::vector<Component> whole = split_components(path);
        // Offset 0 is the plain start. The end offset is included so that paths with a trailing
        // slash are also resumed where nothing is left.
        for (std::size_t offset = 0; offset <= path.size(); ++offset) {
            if (offset != 0 && path[offset - 1] != '/') {
                continue;
            }
            std::vector<Component> want;
            for (const Component& c : whole) {
                // Component texts point into the path, so their addresses tell which ones begin at
                // or after the offset.
                if (c.text.data() >= path.data() + offset) {
                    want.push_back(c);
                }
            }
            std::vector<Component> got;
            // The whole path goes in together with the offset, since a bare suffix would split
            // differently. In "a//b/./c/" offset 5 leaves "./c/", which by itself would start with
            // a current-dir component; resumed, it must yield just "c".
            Components resumed(path, offset);
            while (auto c = resumed.next()) {
                got.push_back(*c);
            }
            EXPECT_EQ(got, want) << path << " from " << offset;
        }
    }
}

// Spelling differences disappear, but a leading dot, the root and ".." take part in the
// comparison, so "a/.." is not equal to the empty path. The last two checks cover a prefix on
// either side.
TEST(Components, EqualityIsByComponents) {
    EXPECT_TRUE(components_equal("a//b/", "a/b"));
    EXPECT_TRUE(components_equal("/a/./b", "//a/b/"));
    EXPECT_TRUE(components_equal("", ""));
    EXPECT_FALSE(components_equal("./a", "a"));
    EXPECT_FALSE(components_equal("/a", "a"));
    EXPECT_FALSE(components_equal("a/..", ""));
    EXPECT_FALSE(components_equal("a/b", "a"));
    EXPECT_FALSE(components_equal("a", "a/b"));
}

TEST(Components, LiesBelowGivesTheRemainderAsAViewOfThePath) {
    std::string path = "/w//r/./x/y/";
    auto rest = lies_below(path, "/w/r");
    ASSERT_TRUE(rest);
    EXPECT_EQ(*rest, "x/y/");
    // The match ends after "r" at index 4; the slash, the dot and the next slash are skipped, so
    // the remainder starts at index 8. Its trailing slash is left in place.
    EXPECT_EQ(rest->data(), path.data() + 8);

    auto same = lies_below("/w/r/", "/w//r");
    ASSERT_TRUE(same);
    // Equal paths count as lying below, with an empty remainder, which differs from the absent
    // result for unrelated paths.
    EXPECT_EQ(*same, "");

    EXPECT_EQ(lies_below("a/b", ""), "a/b");
    // Whole components are compared, so "rx" does not match "r" although the text is a prefix.
    EXPECT_FALSE(lies_below("/w/rx", "/w/r"));
    EXPECT_FALSE(lies_below("w/r/x", "/w/r"));
    EXPECT_FALSE(lies_below("/w", "/w/r"));
}

// When nothing can be popped, the expected text after the call is the text before it.
struct PopCase {
    std::string before;
    bool popped;
    std::string after;
};

void PrintTo(const PopCase& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.before, c.popped, c.after);
}

class Pop : public ::testing::TestWithParam<PopCase> {};

TEST_P(Pop, TruncatesToTheParent) {
    // The call shortens the string in place, and test parameters are const, so it needs a copy.
    std::string buffer = GetParam().before;
    EXPECT_EQ(pop(buffer), GetParam().popped) << GetParam().before;
    EXPECT_EQ(buffer, GetParam().after) << GetParam().before;
}

// Pop removes the last component as written: "a/.." becomes "a", not the empty path. Separators
// and dots before the removed name go with it, so "a/./b" becomes "a". A bare root is refused and
// left alone, even when spelled "//".
INSTANTIATE_TEST_SUITE_P(Table, Pop,
                         ::testing::Values(PopCase{"a/b", true, "a"}, PopCase{"/a", true, "/"},
                                           PopCase{"a", true, ""}, PopCase{"./a", true, "."},
                                           PopCase{".", true, ""}, PopCase{"..", true, ""},
                                           PopCase{"a/..", true, "a"}, PopCase{"a/b//", true, "a"},
                                           PopCase{"a/./b", true, "a"}, PopCase{"/", false, "/"},
                                           PopCase{"//", false, "//"}, PopCase{"", false, ""}));

struct JoinCase {
    std::string base;
    std::string piece;
    std::string joined;
};

void PrintTo(const JoinCase& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.base, c.piece, c.joined);
}

class Join : public ::testing::TestWithParam<JoinCase> {};

TEST_P(Join, PushesOntoACopy) {
    EXPECT_EQ(join(GetParam().base, GetParam().piece), GetParam().joined);
}

// An absolute piece replaces the base. An empty piece still adds the separator, "/w" becoming
// "/w/", and ".." is appended without being resolved.
INSTANTIATE_TEST_SUITE_P(Table, Join,
                         ::testing::Values(JoinCase{"a", "b", "a/b"}, JoinCase{"a/", "b", "a/b"},
                                           JoinCase{"", "b", "b"}, JoinCase{"/", "b", "/b"},
                                           JoinCase{"a", "/b", "/b"}, JoinCase{"/w", "", "/w/"},
                                           JoinCase{"a", "../b", "a/../b"},
                                           JoinCase{"x", "/", "/"}));

TEST(Components, ParentIsAViewAndAbsentAtTheTop) {
    std::string path = "/a/b";
    auto up = parent(path);
    ASSERT_TRUE(up);
    EXPECT_EQ(*up, "/a");
    // The parent is the front part of the caller's string, so it must not outlive that string.
    EXPECT_EQ(up->data(), path.data());
    // The root and the empty path have no parent, the same two cases in which pop returns false.
    EXPECT_FALSE(parent("/"));
    EXPECT_FALSE(parent(""));
}

} // namespace
} // namespace zev::path
