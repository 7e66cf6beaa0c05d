/*
 * Checks three textual conversions: removing ".." components, counting how deep a directory lies
 * below a ceiling, and writing one path relative to a base. The current directory is an argument
 * throughout, so results do not depend on where the tests run. Ceiling depth builds on
 * normalization, which makes a ceiling that cannot be normalized give no depth. Results may borrow
 * the input instead of owning text, and several tests check which of the two happened.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "error/error_class.hpp"
#include "path/ceiling.hpp"
#include "path/convert.hpp"
#include "path/relative_from_base.hpp"
#include "support/print_fields.hpp"

namespace zev::path {
namespace {

// An empty optional means that normalization must give up, which differs from a result of ".".
struct NormalizeCase {
    std::string path;
    std::string current_dir;
    std::optional<std::string> strict;  // ignore_failed_pop = false
    std::optional<std::string> lenient; // ignore_failed_pop = true
};

void PrintTo(const NormalizeCase& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.path, c.current_dir, c.strict, c.lenient);
}

class Normalize : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(Normalize, RemovesParentComponentsLexically) {
    const auto& c = GetParam();
    // Every row runs in both modes, so the two expectations can be read side by side.
    for (bool lenient : {false, true}) {
        auto expected = lenient ? c.lenient : c.strict;
        auto got = normalize_components(c.path, c.current_dir, lenient);
        // Comparing presence first, and stopping on a mismatch, is what allows the expected value
        // to be dereferenced below.
        ASSERT_EQ(got.has_value(), expected.has_value())
            << c.path << " in " << c.current_dir << " lenient=" << lenient;
        if (got) {
            EXPECT_EQ(got->view(), *expected) << c.path << " lenient=" << lenient;
        }
    }
}

// Parents first use up the path's own names, then the current directory. "a/b/../../../c" in
// "/w/r" loses b and a, the third ".." turns "/w/r" into "/w", and c gives "/w/c". For "../../x"
// in "/w" the second ".." has nothing above the root: strict mode fails, lenient mode ignores it
// and returns "/x". A relative input that ends up at the current directory becomes ".", as "../r"
// in "/w/r" does. Exhausting the relative current directory "a" fails in both modes.
INSTANTIATE_TEST_SUITE_P(Table, Normalize,
                         ::testing::Values(NormalizeCase{"a/../b", "/w", "b", "b"},
                                           NormalizeCase{"a/..", "/w", ".", "."},
                                           NormalizeCase{"../x", "/w/r", "/w/x", "/w/x"},
                                           NormalizeCase{"../r", "/w/r", ".", "."},
                                           NormalizeCase{"../r/", "/w//r", ".", "."},
                                           NormalizeCase{"/..", "/w", std::nullopt, "/"},
                                           NormalizeCase{"../../x", "/w", std::nullopt, "/x"},
                                           NormalizeCase{"../..", "a", std::nullopt, std::nullopt},
                                           NormalizeCase{"./..", "/w/r", "/w", "/w"},
                                           NormalizeCase{"./a/../..", "/w/r", "/w", "/w"},
                                           NormalizeCase{"/w/r/..", "/w", "/w", "/w"},
                                           NormalizeCase{"/w/r/../r", "/w/r", "/w/r", "/w/r"},
                                           NormalizeCase{"/a/../..", "/w", std::nullopt, "/"},
                                           NormalizeCase{"a/b/../../../c", "/w/r", "/w/c", "/w/c"},
                                           NormalizeCase{"..", "", std::nullopt, "."}));

TEST(Normalize, WithoutParentComponentsReturnsTheInputItself) {
    std::string path = "./a//b/./c/";
    auto got = normalize_components(path, "/w", false);
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->is_borrowed());
    // Without a ".." nothing is rewritten, so the doubled slash, the inner dot and the trailing
    // slash survive and the view points at the caller's bytes.
    EXPECT_EQ(got->view().data(), path.data());
    EXPECT_EQ(got->view(), "./a//b/./c/");
}

TEST(Normalize, AbsoluteResultEqualToCurrentDirIsKeptWhole) {
    auto got = normalize_components("/w/r/x/..", "/w/r", false);
    ASSERT_TRUE(got);
    // Removing ".." yields an owned result here, although the same text could be found at the
    // front of the input. An absolute input is also not shortened to ".".
    EXPECT_FALSE(got->is_borrowed());
    EXPECT_EQ(got->view(), "/w/r");
}

TEST(ConvertNormalize, ExhaustedCurrentDirectoryIsAValidationError) {
    // One ".." removes "a", the next has nothing left. Ignoring failed pops helps at the root, not
    // with a relative current directory.
    auto got = convert::normalize("../..", "a");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().one_line(),
              "Cannot normalize a path after exhausting the current directory");
    EXPECT_TRUE(got.error().has_class(error::ErrorClass::validation()));
    // The text stops at the colon, leaving the line number open, so edits to that source file do
    // not break the test.
    EXPECT_NE(got.error().to_string().find(", at src/path/convert.cpp:"), std::string::npos)
        << got.error().to_string();
}

TEST(ConvertNormalize, IgnoresAParentAboveTheRoot) {
    // The first ".." turns "/w" into "/", the second is ignored, and x is added: the lenient
    // outcome of the table above.
    auto got = convert::normalize("../../x", "/w");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->view(), "/x");
    std::string plain = "a/b";
    auto same = convert::normalize(plain, "/w");
    ASSERT_TRUE(same);
    // The borrowed result passes through this wrapper without a copy.
    EXPECT_EQ(same->view().data(), plain.data());
}

// An absent depth covers several situations alike: the directory is the ceiling itself, lies
// outside it, or the ceiling cannot be normalized.
struct CeilingCase {
    std::string current_dir;
    std::string dir;
    std::string ceiling;
    std::optional<std::size_t> depth;
};

void PrintTo(const CeilingCase& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.current_dir, c.dir, c.ceiling, c.depth);
}

class Ceiling : public ::testing::TestWithParam<CeilingCase> {};

TEST_P(Ceiling, CountsComponentsStrictlyBelow) {
    const auto& c = GetParam();
    EXPECT_EQ(depth_below_ceiling(c.current_dir, c.dir, c.ceiling), c.depth)
        << c.dir << " under " << c.ceiling << " from " << c.current_dir;
}

// Depth counts the components left after the ceiling. With "../x/.." seen from "/w/r", the ceiling
// goes through "/w" and "/w/x" back to "/w", so "/w/a" has depth 1. "/wx/a" is not below "/w"
// because components are compared, not characters.
INSTANTIATE_TEST_SUITE_P(
    Table, Ceiling,
    ::testing::Values(CeilingCase{"/w", "/w/a/b", "/w", 2}, CeilingCase{"/w", "/w", "/w", {}},
                      CeilingCase{"/w", "/w/", "//w", {}}, CeilingCase{"/w", "/x/a", "/w", {}},
                      CeilingCase{"/w", "/wx/a", "/w", {}},
                      CeilingCase{"/w", "/w/r/a", "r", 1},    // relative: made absolute
                      CeilingCase{"/w/r", "/w/r/a", "", 1},   // empty: the current dir
                      CeilingCase{"/w/r", "/w/a/b", "..", 2}, // normalised first
                      CeilingCase{"/w/r", "/w/a", "../x/..", 1},
                      CeilingCase{"/w", "/a", "/..", {}}, // cannot be normalised
                      CeilingCase{"/w", "/w/a/b/c", "/w/a/../a", 2},
                      CeilingCase{"/w", "/", "/", {}}, CeilingCase{"/w", "/a", "/", 1}));

struct RelativeCase {
    std::string path;
    std::string base;
    std::string relative;
};

void PrintTo(const RelativeCase& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.path, c.base, c.relative);
}

class RelativeFromBase : public ::testing::TestWithParam<RelativeCase> {};

TEST_P(RelativeFromBase, WritesPathFromBase) {
    EXPECT_EQ(relative_from_base(GetParam().path, GetParam().base).view(), GetParam().relative)
        << GetParam().path << " from " << GetParam().base;
}

// For "/w/a/b" from "/w/x" the root and w are shared, x costs one "..", and "a/b" follows. When
// one side is absolute and the other relative, no relation can be written and the path comes back
// as it is. Equal paths give ".", while an empty path against an absolute base stays empty.
// Spelling does not matter: "a//b/" and "a/./b" count as equal.
INSTANTIATE_TEST_SUITE_P(
    Table, RelativeFromBase,
    ::testing::Values(RelativeCase{"/w/a/b", "/w/x", "../a/b"}, RelativeCase{"a", "a/b", ".."},
                      RelativeCase{"a", "a", "."}, RelativeCase{"", "a/b", "../.."},
                      RelativeCase{"/w", "x", "/w"}, RelativeCase{"w", "/x", "w"},
                      RelativeCase{"/w/a", "/w/a", "."}, RelativeCase{"/", "/", "."},
                      RelativeCase{"/w/a/b", "/w", "a/b"}, RelativeCase{"/w", "/w/a/b", "../.."},
                      RelativeCase{"a//b/", "a/./b", "."}, RelativeCase{"a/b", "c/d", "../../a/b"},
                      RelativeCase{"x/y", "", "x/y"}, RelativeCase{"", "/a", ""},
                      RelativeCase{"a/b", "./a", "../b"}, // "." of base writes ".."
                      RelativeCase{"a/b", "../a", "../b"}, RelativeCase{"../a", "b", "../../a"}));

TEST(RelativeFromBase, UnchangedResultsAreTheInputItself) {
    std::string path = "/w/a";
    // An absolute path and a relative base cannot be related, so the input is handed back without
    // a copy; an empty base has the same effect.
    auto mixed = relative_from_base(path, "x");
    EXPECT_TRUE(mixed.is_borrowed());
    EXPECT_EQ(mixed.view().data(), path.data());
    auto no_base = relative_from_base(path, "");
    EXPECT_TRUE(no_base.is_borrowed());
}

} // namespace
} // namespace zev::path
