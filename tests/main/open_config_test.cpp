// The configuration as the executable meets it: environment pairs, the
// environment groups, lenient settings and broken files, each through
// `path` (which reads no daemon setting) and `status`.
#include <gtest/gtest.h>

#include "sandbox.hpp"

namespace zev::testing {
namespace {

using Environment = std::map<std::string, std::string>;

// One configuration, given through the environment, the repository's file or neither, and the text
// that both commands must report for it.
struct OpenCase {
    const char* name;
    Environment env;
    // Lines appended to the repository's "config".
    std::string repository_config;
    // Empty: `path` and `status` do not fail on configuration. Otherwise a
    // text both reports contain.
    std::string failure;
};

class OpenConfiguration : public ::testing::TestWithParam<OpenCase> {};

// Each row gets its own sandbox and repository, so a broken configuration cannot affect the next
// row. No daemon is started, which shapes what can be expected of `status`.
TEST_P(OpenConfiguration, SucceedsOrNamesTheFault) {
    const OpenCase& c = GetParam();
    Sandbox sandbox;
    std::string worktree = sandbox.make_repo("repo", {{"a", "1\n"}});
    if (!c.repository_config.empty()) {
        std::string config = worktree + "/.git/config";
        // Appending keeps the settings the repository was created with, so a row changes or breaks
        // just what it adds.
        FILE* file = std::fopen(config.c_str(), "a");
        ASSERT_NE(file, nullptr);
        std::fputs(c.repository_config.c_str(), file);
        // Closing flushes the text to the file, so it has to happen before the program reads the
        // configuration.
        std::fclose(file);
    }
    ProcessResult path = sandbox.zev({"path"}, worktree, c.env);
    ProcessResult status = sandbox.zev({"status"}, worktree, c.env);
    // `status` exits with 1 here in any case because no daemon runs, so its exit code says nothing
    // about the configuration. Its report is searched for the configuration error instead, while
    // `path` must succeed.
    if (c.failure.empty()) {
        EXPECT_EQ(path.status, 0) << path.err;
        EXPECT_EQ(status.err.find("Repository configuration"), std::string::npos) << status.err;
        return;
    }
    // Both commands must fail with the same text, so the fault is named whether or not the command
    // would go on to contact a daemon.
    EXPECT_EQ(path.status, 1);
    EXPECT_NE(path.err.find(c.failure), std::string::npos) << path.err;
    EXPECT_EQ(status.status, 1);
    EXPECT_NE(status.err.find(c.failure), std::string::npos) << status.err;
}

// Near pairs mark the borders. An empty count is accepted while "abc" and "-1" are refused; a
// count of 2 needs pairs 0 and 1, so leaving out GIT_CONFIG_VALUE_1 fails although pair 0 is
// complete. An abbrev of 3 is tolerated both from the file and from a pair, but a format version
// of 2 or "one" is fatal.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenConfiguration,
    ::testing::Values(
        OpenCase{"CountLetters",
                 {{"GIT_CONFIG_COUNT", "abc"}},
                 "",
                 "GIT_CONFIG_COUNT was not a positive integer, input=\"abc\""},
        OpenCase{"CountNegative",
                 {{"GIT_CONFIG_COUNT", "-1"}},
                 "",
                 "GIT_CONFIG_COUNT was not a positive integer, input=\"-1\""},
        OpenCase{"CountEmpty", {{"GIT_CONFIG_COUNT", ""}}, "", ""},
        OpenCase{"MissingValue",
                 {{"GIT_CONFIG_COUNT", "2"},
                  {"GIT_CONFIG_KEY_0", "a.b"},
                  {"GIT_CONFIG_VALUE_0", "1"},
                  {"GIT_CONFIG_KEY_1", "a.c"}},
                 "",
                 "GIT_CONFIG_VALUE_1 was not set"},
        OpenCase{
            "KeyWithoutName",
            {{"GIT_CONFIG_COUNT", "1"}, {"GIT_CONFIG_KEY_0", "core"}, {"GIT_CONFIG_VALUE_0", "x"}},
            "",
            "GIT_CONFIG_KEY_0 was set to an invalid value, input=\"core\""},
        OpenCase{"RelativeIncludeFromAPair",
                 {{"GIT_CONFIG_COUNT", "1"},
                  {"GIT_CONFIG_KEY_0", "include.path"},
                  {"GIT_CONFIG_VALUE_0", "relative.cfg"}},
                 "",
                 "Include paths from environment variables must not be relative"},
        OpenCase{
            "EmptyIndexFile", {{"GIT_INDEX_FILE", ""}}, "", "index file path must not be empty"},
        OpenCase{"LenientIgnoreCase", {}, "[core]\n\tignoreCase = maybe\n", ""},
        OpenCase{"LenientAbbrev", {}, "[core]\n\tabbrev = 3\n", ""},
        OpenCase{"LenientAbbrevFromAPair",
                 {{"GIT_CONFIG_COUNT", "1"},
                  {"GIT_CONFIG_KEY_0", "core.abbrev"},
                  {"GIT_CONFIG_VALUE_0", "3"}},
                 "",
                 ""},
        OpenCase{"SyntaxError", {}, "[core\n", "Repository configuration could not be loaded"},
        OpenCase{"UnsupportedFormatVersion",
                 {},
                 "[core]\n\trepositoryFormatVersion = 2\n",
                 "Unsupported repository format version; only versions 0 and 1 are supported"},
        OpenCase{"FormatVersionWord",
                 {},
                 "[core]\n\trepositoryFormatVersion = one\n",
                 "Invalid repository format version"}),
    [](const auto& p) { return std::string(p.param.name); });

// A timeout too large for any clock is no practical deadline: the daemon
// starts, whatever the source of the value.
TEST(StartTimeout, TooLargeForTheClockStillStarts) {
    // The first value is the largest signed 64-bit number, 2^63 - 1. The second uses Git's suffix
    // for 2^30: (2^33 - 1) * 2^30 is 2^63 - 2^30, which still fits. Both therefore parse, and
    // trouble could arise only when the timeout is converted or added to a clock's time.
    for (const char* value : {"9223372036854775807", "8589934591g"}) {
        Sandbox sandbox;
        std::string worktree = sandbox.make_repo("repo", {{"a", "1\n"}});
        sandbox.track(worktree);
        Environment env = {{"GIT_CONFIG_COUNT", "1"},
                           {"GIT_CONFIG_KEY_0", "fsmonitor.startTimeout"},
                           {"GIT_CONFIG_VALUE_0", value}};
        ProcessResult start = sandbox.zev({"start"}, worktree, env);
        EXPECT_EQ(start.status, 0) << value << ": " << start.err;
        // The same environment goes to `status` and `stop`, so they too must accept the huge
        // value.
        EXPECT_EQ(sandbox.zev({"status"}, worktree, env).status, 0) << value;
        EXPECT_EQ(sandbox.zev({"stop"}, worktree, env).status, 0) << value;
    }
}

} // namespace
} // namespace zev::testing
