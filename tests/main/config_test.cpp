/*
 * Checks where the daemon's settings come from and what happens when they are bad. The fixture
 * makes a repository and writes `fsmonitor.startTimeout` and `fsmonitor.allowRemote` to the
 * repository, to the global file or to GIT_CONFIG_* variables. After `start`, the tests find the
 * daemon through /proc and read from its environment the values it was given, which works only
 * while it runs, so `stop` comes last. Other tests compare whole error reports for invalid values
 * and malformed pairs, or check that odd includes are skipped.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "sandbox.hpp"
#include "support/print_fields.hpp"
#include "support/split_nul.hpp"

namespace zev::testing {
namespace {

namespace fs = std::filesystem;

using Environment = std::map<std::string, std::string>;

// Reads to the end of the stream without asking for a size, since files under /proc report a size
// of 0. A file that cannot be opened gives an empty string.
std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The environment of the daemon serving `worktree`, found by its command line.
std::optional<Environment> daemon_environment(const std::string& worktree) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        // Entries that are no process, or whose process has just ended, read as empty and fail the
        // comparison below.
        std::string cmdline = read_whole(entry.path().string() + "/cmdline");
        // Arguments in cmdline are separated by NUL bytes. The length 12 is given (1 + 3 + 1 + 6 +
        // 1) because a plain literal would end at its first NUL.
        std::string expected = zev_program() + std::string("\0run\0--repo\0", 12) + worktree;
        // Closes the path argument, so that a daemon for `/x/repo2` is not taken for the one
        // serving `/x/repo`. Further arguments may follow.
        expected.push_back('\0');
        if (!cmdline.starts_with(expected)) {
            continue;
        }
        Environment env;
        for (const std::string& item :
             zev::testing::split_nul(read_whole(entry.path().string() + "/environ"))) {
            // Splits at the first `=`, since a value may contain more of them. If a name occurs
            // twice, the later entry replaces the earlier one in the map.
            std::size_t equals = item.find('=');
            if (equals != std::string::npos) {
                env[item.substr(0, equals)] = item.substr(equals + 1);
            }
        }
        return env;
    }
    return std::nullopt;
}

// What the GIT_CONFIG_COUNT pairs of `env` say of `key`: the last pair wins.
std::optional<std::string> pair_value(const Environment& env, const std::string& key) {
    auto count = env.find("GIT_CONFIG_COUNT");
    if (count == env.end()) {
        return std::nullopt;
    }
    std::optional<std::string> value;
    // Pairs are numbered from 0. One that lacks its key or its value is skipped, and keys are
    // compared exactly, letter case included. A count that is no number makes stoul throw.
    for (unsigned long n = 0; n < std::stoul(count->second); ++n) {
        auto name = env.find("GIT_CONFIG_KEY_" + std::to_string(n));
        auto found = env.find("GIT_CONFIG_VALUE_" + std::to_string(n));
        if (name != env.end() && found != env.end() && name->second == key) {
            value = found->second;
        }
    }
    return value;
}

// The places a setting can come from. Where several hold a value, the tests expect Pairs to win
// over Repository, and Repository over Global.
enum class Where { Repository, Global, Pairs };

const char* where_name(Where where) {
    switch (where) {
    case Where::Repository:
        return "Repository";
    case Where::Global:
        return "Global";
    case Where::Pairs:
        return "Pairs";
    }
    // Reached only by a value outside the enumerators; without it such a value would run off the
    // end of the function.
    return "";
}

void PrintTo(Where where, std::ostream* os) {
    *os << where_name(where);
}

class Configuration : public ::testing::Test {
  protected:
    void SetUp() override {
        worktree_ = sandbox_.make_repo("repo", {{"a", "1\n"}});
        sandbox_.track(worktree_);
    }

    // Sets the daemon's two settings in one source; pairs go to `env`.
    void set(Where where, const std::string& timeout, const std::string& remote, Environment& env) {
        // The first two sources are files that later commands find by themselves. Pairs exist only
        // in `env`, so they count just for commands that are given it.
        switch (where) {
        case Where::Repository:
            sandbox_.git_ok({"config", "fsmonitor.startTimeout", timeout}, worktree_);
            sandbox_.git_ok({"config", "fsmonitor.allowRemote", remote}, worktree_);
            break;
        case Where::Global:
            write_file(sandbox_.root() + "/home/.gitconfig",
                       "[fsmonitor]\n\tstartTimeout = " + timeout + "\n\tallowRemote = " + remote +
                           "\n");
            break;
        case Where::Pairs:
            // A count of 2 covers the numbers 0 and 1; a pair numbered at or above the count would
            // be ignored.
            env["GIT_CONFIG_COUNT"] = "2";
            env["GIT_CONFIG_KEY_0"] = "fsmonitor.startTimeout";
            env["GIT_CONFIG_VALUE_0"] = timeout;
            env["GIT_CONFIG_KEY_1"] = "fsmonitor.allowRemote";
            env["GIT_CONFIG_VALUE_1"] = remote;
            break;
        }
    }

    Sandbox sandbox_;
    std::string worktree_;
};

class SettingsFromEverySource : public Configuration,
                                public ::testing::WithParamInterface<Where> {};

// `start` hands the values it read to the daemon it launches.
TEST_P(SettingsFromEverySource, StartPassesTheValuesItRead) {
    // For Pairs, the global file holds 3 and false, the repository 4 and false, and the pairs 7
    // and true. Each source has its own timeout, so a wrong winner shows up as a 3 or a 4.
    Where where = GetParam();
    Environment env;
    // Sources that the tested one overrides hold other values.
    if (where != Where::Global) {
        set(Where::Global, "3", "false", env);
    }
    if (where == Where::Pairs) {
        set(Where::Repository, "4", "false", env);
    }
    set(where, "7", "true", env);

    ProcessResult start = sandbox_.zev({"start"}, worktree_, env);
    ASSERT_EQ(start.status, 0) << start.err;
    // Must come before `stop`: the environment can be read only as long as the process lives.
    auto daemon = daemon_environment(worktree_);
    ASSERT_TRUE(daemon);
    // The values are looked up as GIT_CONFIG_* pairs whatever the source was, because that is the
    // form in which the daemon gets them.
    EXPECT_EQ(pair_value(*daemon, "fsmonitor.startTimeout"), "7");
    EXPECT_EQ(pair_value(*daemon, "fsmonitor.allowRemote"), "true");
    EXPECT_EQ(sandbox_.zev({"status"}, worktree_, env).status, 0);
    EXPECT_EQ(sandbox_.zev({"stop"}, worktree_, env).status, 0);
}

INSTANTIATE_TEST_SUITE_P(Sources, SettingsFromEverySource,
                         ::testing::Values(Where::Repository, Where::Global, Where::Pairs),
                         [](const auto& p) { return std::string(where_name(p.param)); });

struct InvalidCase {
    const char* name;
    Where where;
    std::string timeout;
    std::string remote;
    // The report, locations as patterns.
    std::string error;
};

void PrintTo(const InvalidCase& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.name, std::string(where_name(c.where)), c.timeout, c.remote,
                                  c.error);
}

class InvalidSettings : public Configuration, public ::testing::WithParamInterface<InvalidCase> {};

// A pattern for the source location after a message, free of file and line number. It has to stay
// above the strings built from it, as these are initialised in order of definition.
const std::string kAt = ", at src/[a-z_/]+\\.cpp:[0-9]+";

TEST_P(InvalidSettings, FailEveryCommandButPath) {
    const InvalidCase& c = GetParam();
    Environment env;
    set(c.where, c.timeout, c.remote, env);
    // Every command but `path` reads them the same way before it runs.
    for (const char* command : {"status", "start"}) {
        // Both commands must give the same report, word for word apart from the locations.
        ProcessResult result = sandbox_.zev({command}, worktree_, env);
        EXPECT_EQ(result.status, 1) << command;
        EXPECT_EQ(result.out, "") << command;
        EXPECT_TRUE(std::regex_match(result.err, std::regex(c.error)))
            << command << ": " << result.err;
    }
    // Version 2 with an empty token is a complete hook command, so what fails is the settings and
    // not the arguments.
    ProcessResult hook = sandbox_.zev({"hook", "2", ""}, worktree_, env);
    EXPECT_EQ(hook.status, 1);
    EXPECT_TRUE(std::regex_match(hook.err, std::regex(c.error))) << hook.err;

    ProcessResult path = sandbox_.zev({"path"}, worktree_, env);
    // `path` can still tell where the endpoint would be, even with settings that stop the other
    // commands.
    EXPECT_EQ(path.status, 0) << path.err;
    EXPECT_EQ(path.out, worktree_ + "/.git/fsmonitor--daemon.ipc\n");
    EXPECT_EQ(path.err, "");
}

// Used as a regular expression, like the two below: its dots match any character, and a
// parenthesis or plus sign added to the text would need escaping.
const std::string kInvalidBoolean = "Error: Invalid boolean, key=\"fsmonitor.allowRemote\"" + kAt +
                                    "\n\nCaused by:\n    Booleans need to be 'no', 'off', 'false', "
                                    "'' or 'yes', 'on', 'true' or any "
                                    "number, input=\"maybe\"" +
                                    kAt + "\n";
// `-1` is read as an integer but does not fit an unsigned type, so the input stands in the first
// line. For `soon` below, reading already fails, and the input stands in the cause.
const std::string kNegative =
    "Error: Could not parse an unsigned integer, input=-1, key=\"fsmonitor.startTimeout\"" + kAt +
    "\n\nCaused by:\n    number too small to fit in target type" + kAt + "\n";
const std::string kNoInteger =
    "Error: Could not parse an unsigned integer, key=\"fsmonitor.startTimeout\"" + kAt +
    "\n\nCaused by:\n    Integers needs to be positive or negative numbers which may have a suffix "
    "like 1k, 42, or 50G, input=\"soon\"" +
    kAt + "\n";

// Each of the three errors is tried from each of the three sources. The setting not under test
// holds a valid value, 5 or false, except in the row about the order of reading.
INSTANTIATE_TEST_SUITE_P(
    Table, InvalidSettings,
    ::testing::Values(
        InvalidCase{"RepositoryBoolean", Where::Repository, "5", "maybe", kInvalidBoolean},
        InvalidCase{"GlobalBoolean", Where::Global, "5", "maybe", kInvalidBoolean},
        InvalidCase{"PairsBoolean", Where::Pairs, "5", "maybe", kInvalidBoolean},
        // A bad boolean hides a bad timeout: it is read first.
        InvalidCase{"BooleanBeforeTimeout", Where::Repository, "soon", "maybe", kInvalidBoolean},
        InvalidCase{"RepositoryNegative", Where::Repository, "-1", "false", kNegative},
        InvalidCase{"GlobalNegative", Where::Global, "-1", "false", kNegative},
        InvalidCase{"PairsNegative", Where::Pairs, "-1", "false", kNegative},
        InvalidCase{"RepositoryNoInteger", Where::Repository, "soon", "false", kNoInteger},
        InvalidCase{"GlobalNoInteger", Where::Global, "soon", "false", kNoInteger},
        InvalidCase{"PairsNoInteger", Where::Pairs, "soon", "false", kNoInteger}),
    [](const auto& p) { return std::string(p.param.name); });

// A variable set twice in the environment reads as its first entry, as
// getenv and git read it: in the command that starts the daemon and in the
// daemon it starts.
TEST_F(Configuration, TheFirstOfARepeatedVariableCountsEverywhere) {
    Environment env = {{"GIT_CONFIG_COUNT", "1"},
                       {"GIT_CONFIG_KEY_0", "fsmonitor.startTimeout"},
                       {"GIT_CONFIG_VALUE_0", "7"}};
    // The appended entries contradict `env`: a count of 5 against 1 and a value of 9 against 7.
    // Reading the second value would show as a 9 below.
    ProcessResult start = sandbox_.zev_appending({"start"}, worktree_, env,
                                                 {"GIT_CONFIG_COUNT=5", "GIT_CONFIG_VALUE_0=9"});
    ASSERT_EQ(start.status, 0) << start.err;
    auto daemon = daemon_environment(worktree_);
    ASSERT_TRUE(daemon);
    // One pair came in and two were added, which makes 3. `allowRemote` is among them as false
    // although nothing here sets it.
    EXPECT_EQ((*daemon)["GIT_CONFIG_COUNT"], "3");
    EXPECT_EQ(pair_value(*daemon, "fsmonitor.startTimeout"), "7");
    EXPECT_EQ(pair_value(*daemon, "fsmonitor.allowRemote"), "false");
    EXPECT_EQ(sandbox_.zev({"stop"}, worktree_, env).status, 0);
}

// An include of something that is no regular file counts as missing: the
// commands work, and nothing waits on the named pipe.
TEST_F(Configuration, IncludesOfWhatIsNoRegularFileAreSkipped) {
    const std::string base = sandbox_.root();
    fs::create_directory(base + "/dir");
    // Opening a named pipe for reading blocks until a writer comes, and none does here. A command
    // that opened it would hang.
    ASSERT_EQ(::mkfifo((base + "/fifo").c_str(), 0600), 0);
    fs::create_symlink(base + "/nowhere", base + "/dangling");
    // The timeout stands after the includes in the same file, so finding 9 in the daemon shows
    // that reading went on past all four of them. /dev/zero would never come to an end if it were
    // read.
    write_file(base + "/home/.gitconfig", "[include]\n\tpath = " + base + "/dir\n\tpath = " + base +
                                              "/fifo\n\tpath = /dev/zero\n\tpath = " + base +
                                              "/dangling\n[fsmonitor]\n\tstartTimeout = 9\n");
    ProcessResult status = sandbox_.zev({"status"}, worktree_);
    // Status 1 is the good outcome here: the configuration was loaded, and the sole complaint is
    // that no daemon runs yet.
    EXPECT_EQ(status.status, 1);
    EXPECT_TRUE(std::regex_match(
        status.err, std::regex("Error: filesystem monitor is not running" + kAt + "\n")))
        << status.err;
    ProcessResult start = sandbox_.zev({"start"}, worktree_);
    ASSERT_EQ(start.status, 0) << start.err;
    auto daemon = daemon_environment(worktree_);
    ASSERT_TRUE(daemon);
    EXPECT_EQ(pair_value(*daemon, "fsmonitor.startTimeout"), "9");
    EXPECT_EQ(sandbox_.zev({"stop"}, worktree_).status, 0);
}

TEST_F(Configuration, MalformedPairsFailEvenPath) {
    Environment env = {
        {"GIT_CONFIG_COUNT", "1"}, {"GIT_CONFIG_KEY_0", "fsmonitor"}, {"GIT_CONFIG_VALUE_0", "x"}};
    // The key `fsmonitor` has no dot and so names no variable in a section. This breaks the
    // loading of the configuration as a whole, which `path` needs too, whereas a bad value of a
    // single setting does not disturb it.
    ProcessResult path = sandbox_.zev({"path"}, worktree_, env);
    EXPECT_EQ(path.status, 1);
    EXPECT_TRUE(std::regex_match(
        path.err,
        std::regex("Error: opening the repository for filesystem monitoring\n\nCaused by:\n"
                   "    0: Repository configuration could not be loaded" +
                   kAt +
                   "\n    1: GIT_CONFIG_KEY_0 was set to an invalid value, input=\"fsmonitor\"" +
                   kAt + "\n")))
        << path.err;
}

} // namespace
} // namespace zev::testing
