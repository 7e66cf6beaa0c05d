/*
 * Runs the program with various arguments and compares exit status, standard output and standard
 * error with the expected texts. A table covers the errors found in the arguments alone; rows run
 * in a directory that is no repository, so a check that moved behind opening the repository would
 * change their output. Separate tests then use well-formed commands to reach the failures that
 * follow: no repository at all, and a repository without a worktree.
 */
#include <gtest/gtest.h>

#include <regex>

#include "sandbox.hpp"
#include "support/print_fields.hpp"

namespace zev::testing {
namespace {

// Compared in full with the output, so a change to the help text, the line ends included, has to
// be repeated here.
constexpr const char* kHelp =
    "zev-fsmonitor <run|start|stop|status|flush|query [TOKEN]|hook 2 TOKEN|path> [--repo PATH]\n"
    "run, start, and hook accept --idle-timeout SECONDS (0 disables idle shutdown; default: 0)\n";

struct CliCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
};

void PrintTo(const CliCase& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.name, c.args, c.status, c.out, c.err);
}

std::string error_text(const std::string& text) {
    return "Error: " + text + "\n";
}

// The shape of a report with exactly one cause, which is indented but carries no number.
std::string error_with_cause(const std::string& text, const std::string& cause) {
    return "Error: " + text + "\n\nCaused by:\n    " + cause + "\n";
}

const std::string kInvalid = error_text("invalid command or arguments; use --help");
const std::string kIdle = "--idle-timeout must be a nonnegative number of seconds";

class CommandLine : public ::testing::TestWithParam<CliCase> {
  protected:
    // A new fixture object is made for each row, so rows share no sandbox.
    Sandbox sandbox_;
};

// Every row fails or succeeds before any repository is looked for: the
// sandbox root is no repository.
TEST_P(CommandLine, PrintsTheTextsAndExitStatus) {
    const CliCase& c = GetParam();
    ProcessResult result = sandbox_.zev(c.args, sandbox_.root());
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
}

// Some rows pin the order of checks. A leading `-h` wins over the unfinished `--repo` after it,
// while `--help` after a command is refused. `status x --ready-file f` has a surplus word too, but
// the option is what gets reported. IdleEmpty puts the option between `hook` and its words, and
// its value is still the one complained about. IdleTooLarge passes 2 to the power 64, one more
// than an unsigned 64-bit number can hold. The byte 0xFF is refused without a cause, unlike the
// values that fail to parse.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLine,
    ::testing::Values(
        CliCase{"NoArguments",
                {},
                1,
                "",
                error_text("usage: zev-fsmonitor <run|start|stop|status|flush|query|hook|path> "
                           "[--repo PATH]; use --help")},
        CliCase{"Help", {"--help"}, 0, kHelp, ""},
        CliCase{"ShortHelpWithMoreWords", {"-h", "status", "--repo"}, 0, kHelp, ""},
        CliCase{"HelpAfterCommand", {"status", "--help"}, 1, "", kInvalid},
        CliCase{"RepoBeforeCommand", {"--repo", ".", "status"}, 1, "", kInvalid},
        CliCase{"RepoEquals", {"status", "--repo=."}, 1, "", kInvalid},
        CliCase{"UnknownCommand", {"serve"}, 1, "", kInvalid},
        CliCase{"HookWithoutVersion", {"hook", "t"}, 1, "", kInvalid},
        CliCase{"HookWrongVersion", {"hook", "1", "t"}, 1, "", kInvalid},
        CliCase{"QueryTwoTokens", {"query", "a", "b"}, 1, "", kInvalid},
        CliCase{"RepoLast", {"status", "--repo"}, 1, "", error_text("--repo needs a path")},
        CliCase{"ReadyFileWithStatus",
                {"status", "x", "--ready-file", "f"},
                1,
                "",
                error_text("--ready-file is only supported by run")},
        CliCase{"ReadyFileLast",
                {"run", "--ready-file"},
                1,
                "",
                error_text("--ready-file needs a path")},
        CliCase{"IdleWithStop",
                {"stop", "--idle-timeout", "1"},
                1,
                "",
                error_text("--idle-timeout is only supported by run, start, and hook")},
        CliCase{"IdleLast",
                {"start", "--idle-timeout"},
                1,
                "",
                error_text("--idle-timeout needs a nonnegative number of seconds")},
        CliCase{"IdleNotUtf8", {"start", "--idle-timeout", "\xff"}, 1, "", error_text(kIdle)},
        CliCase{"IdleNegative",
                {"start", "--idle-timeout", "-1"},
                1,
                "",
                error_with_cause(kIdle, "invalid digit found in string")},
        CliCase{"IdleEmpty",
                {"hook", "--idle-timeout", "", "2", "t"},
                1,
                "",
                error_with_cause(kIdle, "cannot parse integer from empty string")},
        CliCase{"IdleTooLarge",
                {"run", "--idle-timeout", "18446744073709551616"},
                1,
                "",
                error_with_cause(kIdle, "number too large to fit in target type")}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(CommandLineOutsideRepository, ReportsTheOpeningFailureAndItsCauses) {
    Sandbox sandbox;
    // The arguments are valid, so the command gets past them and fails on opening the repository.
    ProcessResult result = sandbox.zev({"status"}, sandbox.root());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with(
        "Error: opening the repository for filesystem monitoring\n\nCaused by:\n    "))
        << result.err;
    // Causes carry their source locations.
    EXPECT_TRUE(std::regex_search(result.err, std::regex(", at src/[a-z_/]+\\.cpp:[0-9]+\n")))
        << result.err;
}

TEST(CommandLineOutsideRepository, PathNeedsAWorktree) {
    Sandbox sandbox;
    std::string bare = sandbox.root() + "/bare.git";
    sandbox.git_ok({"init", "-q", "--bare", bare}, sandbox.root());
    for (const char* command : {"path", "status"}) {
        // GIT_DIR leads to the bare repository although the working directory is none. Opening
        // therefore succeeds, and the missing worktree is the error left to report.
        ProcessResult result = sandbox.zev({command}, sandbox.root(), {{"GIT_DIR", bare}});
        EXPECT_EQ(result.status, 1);
        // The pattern must match all of standard error, so this report has no causes.
        EXPECT_TRUE(std::regex_match(
            result.err, std::regex("Error: filesystem monitoring requires a worktree, at "
                                   "src/cli/settings\\.cpp:[0-9]+\n")))
            << result.err;
    }
}

} // namespace
} // namespace zev::testing
