/*
 * Checks how uncovered_roots reduces a list of watch roots, and that Notifier::create refuses zero
 * limits. The table compares the whole resulting vector, so order and spelling count as much as
 * membership. The error tests check both the message and the validation class.
 */
#include <gtest/gtest.h>

#include "notify/notifier.hpp"
#include "support/print_fields.hpp"

namespace zev::notify {
namespace {

struct RootCase {
    const char* name;
    std::vector<WatchRoot> given;
    std::vector<WatchRoot> expected;
};

void PrintTo(const RootCase& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.name);
}

class UncoveredRoots : public ::testing::TestWithParam<RootCase> {};

TEST_P(UncoveredRoots, MergeAndReduce) {
    auto roots = uncovered_roots(GetParam().given);
    // Stops here on an error, since the next line dereferences the result.
    ASSERT_TRUE(roots.has_value()) << roots.error().report();
    EXPECT_EQ(*roots, GetParam().expected);
}

// The flag in each root says whether it is recursive. In FirstSpellingIsKept "/w//x/" and "/w/x"
// name one directory, so they merge into the first one's text with the second one's true flag. A
// flat parent covers nothing below it, which is why "/a/b" survives next to a flat "/a".
INSTANTIATE_TEST_SUITE_P(
    Lists, UncoveredRoots,
    ::testing::Values(
        RootCase{"RecursiveCoversBelow",
                 {{"/w", true}, {"/w/.git", false}, {"/w", false}},
                 {{"/w", true}}},
        RootCase{"FlatParentKeepsRecursiveChild",
                 {{"/a", false}, {"/a/b", true}},
                 {{"/a", false}, {"/a/b", true}}},
        RootCase{"RecursiveChildOfRecursive", {{"/a", true}, {"/a/b", true}}, {{"/a", true}}},
        RootCase{"FirstSpellingIsKept", {{"/w//x/", false}, {"/w/x", true}}, {{"/w//x/", true}}},
        RootCase{"ComponentOrder",
                 {{"/a-b", true}, {"/a/b", true}, {"/", false}},
                 {{"/", false}, {"/a/b", true}, {"/a-b", true}}},
        RootCase{"Empty", {}, {}}),
    [](const auto& param_info) { return param_info.param.name; });

TEST(UncoveredRootsErrors, RelativeAndEmptyPathsAreRefused) {
    for (const char* bad : {"w", ""}) {
        // A valid root stands ahead of the bad one, showing that one bad path fails the whole
        // call.
        auto roots = uncovered_roots(std::vector<WatchRoot>{{"/ok", true}, {bad, true}});
        ASSERT_FALSE(roots.has_value());
        EXPECT_EQ(roots.error().one_line(), std::string("watched path must be absolute: ") + bad);
        EXPECT_TRUE(roots.error().has_class(error::ErrorClass::validation()));
    }
}

TEST(NotifierCreate, LimitsMustBeNonzero) {
    // One limit is zero at a time, so either alone must be enough for a refusal.
    for (NotifyConfig config : {NotifyConfig{0, 10}, NotifyConfig{10, 0}}) {
        auto notifier = Notifier::create(config);
        ASSERT_FALSE(notifier.has_value());
        EXPECT_EQ(notifier.error().one_line(),
                  "filesystem notification queue limits must be nonzero");
        EXPECT_TRUE(notifier.error().has_class(error::ErrorClass::validation()));
    }
}

} // namespace
} // namespace zev::notify
