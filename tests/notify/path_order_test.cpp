/*
 * Checks PathLess, the ordering of path strings, in two ways. A table of named pairs states the
 * expected answer in both directions, so it also shows which spellings count as equivalent. A
 * second test generates short paths and compares PathLess with reference_less, which derives the
 * order from path::split_components. The table carries the long paths that the generated ones,
 * three pieces at most, don't reach.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "notify/path_order.hpp"
#include "path/components.hpp"
#include "support/print_fields.hpp"

namespace zev::notify {
namespace {

// The order spelled out on the shared component model: the sequences
// compared element by element, a kind before a later kind, names bytewise,
// and a sequence before every longer one it begins.
bool reference_less(std::string_view a, std::string_view b) {
    auto left = path::split_components(a);
    auto right = path::split_components(b);
    // Equal sequences give false, as a strict ordering requires, so two spellings with the same
    // components are equivalent.
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(),
                                        [](const path::Component& l, const path::Component& r) {
                                            if (l.kind != r.kind) {
                                                return l.kind < r.kind;
                                            }
                                            // Text matters only between two names. Two equal
                                            // components of another kind are equivalent, so the
                                            // comparison moves on to the next pair.
                                            return l.kind == path::ComponentKind::Name &&
                                                   l.text < r.text;
                                        });
}

struct OrderCase {
    const char* name;
    const char* a;
    const char* b;
    // Both flags false means the two paths are equivalent.
    bool a_first;
    bool b_first;
};

void PrintTo(const OrderCase& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.name, c.a, c.b);
}

class PathOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(PathOrder, ComparesByComponents) {
    const OrderCase& c = GetParam();
    // Asked in both directions, because a single false can't tell "b comes first" from
    // "equivalent".
    EXPECT_EQ(PathLess{}(c.a, c.b), c.a_first);
    EXPECT_EQ(PathLess{}(c.b, c.a), c.b_first);
}

// Several pairs come out differently under a plain byte comparison. In ChildBeforeLongerSibling
// '-' (0x2D) is less than '/' (0x2F), so bytes alone would put "/a-b" before "/a/b"; by components
// "a" is a prefix of "a-b" and goes first. Digits have no numeric meaning: "d10" precedes "d9"
// because '1' is less than '9'.
INSTANTIATE_TEST_SUITE_P(
    Pairs, PathOrder,
    ::testing::Values(OrderCase{"ParentBeforeChild", "/a", "/a/b", true, false},
                      OrderCase{"ChildBeforeLongerSibling", "/a/b", "/a-b", true, false},
                      OrderCase{"SlashesAndDotsVanish", "/a//./b/", "/a/b", false, false},
                      OrderCase{"ParentComponentBeforeNames", "/x/..", "/x/-", true, false},
                      OrderCase{"DotDotPrefixIsAName", "/x/..", "/x/..y", true, false},
                      OrderCase{"DifferenceInTheLastName", "/r/d1/d10", "/r/d1/d9", true, false},
                      OrderCase{"DifferenceDeepInAName", "/repo/d042/abcx", "/repo/d042/abcy", true,
                                false},
                      OrderCase{"RootBeforeRelative", "/", "a", true, false},
                      OrderCase{"CurrentDirectoryPrefix", "./a", ".a", true, false},
                      OrderCase{"Identical", "/w/x", "/w/x", false, false},
                      // Long shared prefixes, compared several bytes at a time.
                      OrderCase{"DifferenceInALaterWord", "/worktree/dir-one/abc",
                                "/worktree/dir-two/abc", true, false},
                      OrderCase{"FirstDifferingByteOfAWordDecides", "/worktree/a/zzzz",
                                "/worktree/b/aaaa", true, false},
                      OrderCase{"ChildBeforeSiblingWithinAWord", "/worktree/abcdefg/h",
                                "/worktree/abcdefg-h", true, false},
                      OrderCase{"PrefixEndsInsideAWord", "/worktree/abcdef",
                                "/worktree/abcdef/ghijklmn", true, false}),
    [](const auto& param_info) { return param_info.param.name; });

// Every pair of paths built from a few awkward pieces orders as on the
// component model, whatever prefix the two share.
TEST(PathOrderModel, AgreesWithTheComponentModelOnEveryPair) {
    const std::vector<std::string> pieces = {"/", "//", "a", "ab", "a-b", ".", "..", "-", "./"};
    std::vector<std::string> paths = {""};
    // Each level extends just the paths made by the level before it, giving 1 + 9 + 81 + 729 = 820
    // paths. Some are the same string twice, such as "/" + "/" and "//", which is harmless.
    for (std::size_t level = 0, begin = 0; level < 3; ++level) {
        // Taken before the inner loop appends, since a bound that followed the growing vector
        // would never be reached.
        std::size_t end = paths.size();
        for (std::size_t i = begin; i < end; ++i) {
            for (const std::string& piece : pieces) {
                paths.push_back(paths[i] + piece);
            }
        }
        begin = end;
    }
    std::size_t disagreements = 0;
    for (const std::string& a : paths) {
        for (const std::string& b : paths) {
            if (PathLess{}(a, b) != reference_less(a, b)) {
                ADD_FAILURE() << "\"" << a << "\" against \"" << b << "\"";
                // Gives up after ten mismatches, so that a broken ordering doesn't print a failure
                // for each of the 672,400 pairs.
                if (++disagreements == 10) {
                    return;
                }
            }
        }
    }
}

} // namespace
} // namespace zev::notify
