/*
 * Checks how the environment handed to the daemon is built from an inherited snapshot, the
 * repository settings and the startup settings, and how its arguments are laid out. Tests feed
 * name and value pairs to child_environment and look at the resulting NAME=value strings,
 * comparing the sorted set where the whole matters and searching for single entries elsewhere.
 * Much of it turns on GIT_CONFIG_COUNT: two settings are appended at the indices after the
 * inherited ones, so the count has to parse and leave room for two more. Refused counts run
 * through a parameterised table that pins the exact error text.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "cli/child_environment.hpp"
#include "config/source/config_count.hpp"
#include "support/print_fields.hpp"

namespace zev::cli {
namespace {

// These two paths come out as GIT_WORK_TREE and GIT_COMMON_DIR. GIT_DIR is taken from the separate
// "/g" argument that the tests pass.
server::ServerSettings settings() {
    server::ServerSettings s;
    s.worktree = "/w";
    s.common_dir = "/c";
    return s;
}

// Both sides of a comparison go through this, so the tests pin the set of entries, including
// duplicates, but leave their order open.
std::vector<std::string> sorted(std::vector<std::string> entries) {
    std::sort(entries.begin(), entries.end());
    return entries;
}

// A count of 3 covers indices 0 to 2, so the new settings take 3 and 4 and the count becomes 5.
// The inherited GIT_CONFIG_KEY_3 lies beyond the count and must give way to the new key instead of
// appearing twice. GIT_OBJECT_DIRECTORY, GIT_NAMESPACE and GIT_DISCOVERY_ACROSS_FILESYSTEM must
// not reach the daemon, while "git_dir" stays because names are matched with their case.
TEST(ChildEnvironment, AppendsTheTwoSettingsAfterInheritedPairs) {
    EnvironmentSnapshot inherited = {
        {"GIT_CONFIG_COUNT", "3"},
        {"GIT_CONFIG_KEY_0", "a.b"},
        {"GIT_CONFIG_VALUE_0", "1"},
        {"GIT_CONFIG_KEY_1", "c.d"},
        {"GIT_CONFIG_VALUE_1", "2"},
        {"GIT_CONFIG_KEY_2", "e.f"},
        {"GIT_CONFIG_VALUE_2", "3"},
        {"GIT_CONFIG_KEY_3", "x.y"},
        {"PATH", "/bin"},
        {"GIT_OBJECT_DIRECTORY", "/o"},
        {"GIT_NAMESPACE", "n"},
        {"git_dir", "lower"},
        {"GIT_DISCOVERY_ACROSS_FILESYSTEM", "1"},
    };
    auto env = child_environment(inherited, settings(), "/g", StartupSettings{0, true});
    ASSERT_TRUE(env) << env.error().report();
    EXPECT_EQ(sorted(*env), sorted({
                                "GIT_COMMON_DIR=/c",
                                "GIT_CONFIG_COUNT=5",
                                "GIT_CONFIG_KEY_0=a.b",
                                "GIT_CONFIG_KEY_1=c.d",
                                "GIT_CONFIG_KEY_2=e.f",
                                "GIT_CONFIG_KEY_3=fsmonitor.allowRemote",
                                "GIT_CONFIG_KEY_4=fsmonitor.startTimeout",
                                "GIT_CONFIG_VALUE_0=1",
                                "GIT_CONFIG_VALUE_1=2",
                                "GIT_CONFIG_VALUE_2=3",
                                "GIT_CONFIG_VALUE_3=true",
                                "GIT_CONFIG_VALUE_4=0",
                                "GIT_DIR=/g",
                                "GIT_WORK_TREE=/w",
                                "PATH=/bin",
                                "git_dir=lower",
                            }));
}

// "+2" reads as 2, so the new settings take indices 2 and 3 and the count becomes 4. The later
// "abc" would be a parse error if it were read, so success shows that the first entry decides.
TEST(ChildEnvironment, FirstInheritedCountWinsAndPlusIsAccepted) {
    auto env = child_environment({{"GIT_CONFIG_COUNT", "+2"}, {"GIT_CONFIG_COUNT", "abc"}},
                                 settings(), "/g", StartupSettings{});
    ASSERT_TRUE(env) << env.error().report();
    EXPECT_NE(std::find(env->begin(), env->end(), "GIT_CONFIG_COUNT=4"), env->end());
    EXPECT_NE(std::find(env->begin(), env->end(), "GIT_CONFIG_KEY_2=fsmonitor.allowRemote"),
              env->end());
    // Default startup settings carry a timeout of 60, which is written out even though nobody set
    // it.
    EXPECT_NE(std::find(env->begin(), env->end(), "GIT_CONFIG_VALUE_3=60"), env->end());
}

// getenv, git and the daemon's own configuration take the first entry of a
// repeated name; the daemon must be handed that entry and a count that
// agrees with it.
TEST(ChildEnvironment, TheFirstOfARepeatedNameIsPassedOn) {
    // The first count, 1, puts the new settings at 1 and 2 and gives 3. Had the last count, 5,
    // been used, the total would be 7 and most of the indices would have no key.
    auto env = child_environment({{"GIT_CONFIG_COUNT", "1"},
                                  {"GIT_CONFIG_KEY_0", "a.b"},
                                  {"GIT_CONFIG_VALUE_0", "first"},
                                  {"KEEP", "first"},
                                  {"GIT_CONFIG_VALUE_0", "second"},
                                  {"KEEP", "second"},
                                  {"GIT_CONFIG_COUNT", "5"}},
                                 settings(), "/g", StartupSettings{});
    ASSERT_TRUE(env) << env.error().report();
    EXPECT_EQ(sorted(*env), sorted({
                                "GIT_COMMON_DIR=/c",
                                "GIT_CONFIG_COUNT=3",
                                "GIT_CONFIG_KEY_0=a.b",
                                "GIT_CONFIG_KEY_1=fsmonitor.allowRemote",
                                "GIT_CONFIG_KEY_2=fsmonitor.startTimeout",
                                "GIT_CONFIG_VALUE_0=first",
                                "GIT_CONFIG_VALUE_1=false",
                                "GIT_CONFIG_VALUE_2=60",
                                "GIT_DIR=/g",
                                "GIT_WORK_TREE=/w",
                                "KEEP=first",
                            }));
}

// Neither value is reported as an error. Both are treated as if no count were inherited, so the
// new settings take indices 0 and 1 and the count is 2. The byte 0xff can't occur in UTF-8, which
// sets "1\xff" apart from text such as "1x".
TEST(ChildEnvironment, CountsTheConfigurationIgnoresStartAtZero) {
    for (std::string value : {std::string(), std::string("1\xff")}) {
        auto env =
            child_environment({{"GIT_CONFIG_COUNT", value}}, settings(), "/g", StartupSettings{});
        ASSERT_TRUE(env) << env.error().report();
        EXPECT_NE(std::find(env->begin(), env->end(), "GIT_CONFIG_COUNT=2"), env->end());
        EXPECT_NE(std::find(env->begin(), env->end(), "GIT_CONFIG_KEY_0=fsmonitor.allowRemote"),
                  env->end());
    }
}

// The launcher and the configuration read one count the same way.
TEST(ChildEnvironment, AcceptsExactlyTheCountsTheConfigurationAccepts) {
    for (std::string value : {"", "0", "+1", "-1", " 1", "1x", "abc", "+", "007", "1\xff",
                              "18446744073709551615", "18446744073709551616"}) {
        const bool configuration = config::config_count(value).has_value();
        auto env =
            child_environment({{"GIT_CONFIG_COUNT", value}}, settings(), "/g", StartupSettings{});
        // The two sides differ in one respect: the launcher also has to add 2.
        // 18446744073709551615 is a readable count but leaves no room, so an overflow refusal
        // still means that the launcher accepted the count itself. Any other error means that it
        // didn't.
        const bool launcher =
            env.has_value() ||
            env.error().one_line().find("would overflow GIT_CONFIG_COUNT") != std::string::npos;
        EXPECT_EQ(launcher, configuration) << value;
    }
}

// 18446744073709551613 plus 2 is 18446744073709551615, the largest 64-bit unsigned value. One more
// is the "Overflow" case below.
TEST(ChildEnvironment, LargestCountThatStillFits) {
    auto env = child_environment({{"GIT_CONFIG_COUNT", "18446744073709551613"}}, settings(), "/g",
                                 StartupSettings{});
    ASSERT_TRUE(env);
    EXPECT_NE(std::find(env->begin(), env->end(), "GIT_CONFIG_COUNT=18446744073709551615"),
              env->end());
}

// The name becomes part of the test's name, so it must be unique in the table and made of letters,
// digits or underscores. The text is the whole one-line error, not a fragment.
struct BadCount {
    const char* name;
    std::string value;
    const char* text;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// BadCount. Without it a failing case would be printed as raw bytes.
void PrintTo(const BadCount& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.name, c.value, c.text);
}

class InheritedCount : public ::testing::TestWithParam<BadCount> {};

TEST_P(InheritedCount, IsRefused) {
    auto env = child_environment({{"GIT_CONFIG_COUNT", GetParam().value}}, settings(), "/g",
                                 StartupSettings{});
    ASSERT_FALSE(env);
    EXPECT_EQ(env.error().one_line(), GetParam().text);
}

// "TooLarge" is 2 to the power 64 and already fails to parse. "Overflow" is 2 less, so it parses
// and fails only when the two settings are added. The messages differ accordingly.
INSTANTIATE_TEST_SUITE_P(
    Values, InheritedCount,
    ::testing::Values(
        BadCount{"Negative", "-1",
                 "parsing inherited GIT_CONFIG_COUNT for filesystem monitor startup: invalid "
                 "digit found in string"},
        BadCount{"Space", "1 ",
                 "parsing inherited GIT_CONFIG_COUNT for filesystem monitor startup: invalid "
                 "digit found in string"},
        BadCount{"Letters", "abc",
                 "parsing inherited GIT_CONFIG_COUNT for filesystem monitor startup: invalid "
                 "digit found in string"},
        BadCount{"TooLarge", "18446744073709551616",
                 "parsing inherited GIT_CONFIG_COUNT for filesystem monitor startup: number too "
                 "large to fit in target type"},
        BadCount{"Overflow", "18446744073709551614",
                 "appending filesystem monitor configuration would overflow GIT_CONFIG_COUNT"},
        BadCount{"Plus", "+",
                 "parsing inherited GIT_CONFIG_COUNT for filesystem monitor startup: invalid "
                 "digit found in string"}),
    [](const auto& p) { return std::string(p.param.name); });

// A timeout of 0 is still spelled out instead of being left for the daemon to assume.
TEST(ChildArguments, AlwaysPassTheIdleTimeout) {
    EXPECT_EQ(child_arguments("/w", 0, "/t/ready"),
              (std::vector<std::string>{"run", "--repo", "/w", "--idle-timeout", "0",
                                        "--ready-file", "/t/ready"}));
}

} // namespace
} // namespace zev::cli
