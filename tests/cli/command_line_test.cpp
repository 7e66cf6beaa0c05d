/*
 * Runs a table of argument lists through parse_command_line and checks which of three outcomes
 * comes back: a parsed command line, a help request or an error with an optional cause. Each row
 * in cases() becomes one named test, and one test body picks its checks from the fields that the
 * row sets. Rows with several mistakes at once fix the order in which the parser notices them. The
 * help text is compared literally at the end.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "support/print_fields.hpp"

namespace zev::cli {
namespace {

// A row describes exactly one outcome. The test looks at error first, then help, then line, so a
// row with neither error nor help must set line, because it is dereferenced without a check.
struct Case {
    const char* name;
    std::vector<std::string> args;
    // Set for a successful parse.
    std::optional<CommandLine> line;
    bool help = false;
    // Set for an error.
    const char* error = nullptr;
    // Left null, this asserts that the error has no cause at all, so a row that omits it still
    // checks something.
    const char* cause = nullptr;
};

// The expected line isn't printed. GoogleTest picks this overload up from the namespace of Case.
void PrintTo(const Case& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.name, c.args, c.help, c.error, c.cause);
}

// The defaults are what the parser must yield when an option is absent: repository ".", no token,
// idle timeout 0 and no ready file. Whole CommandLine values are compared, so a row that names
// just a command also checks that everything else kept its default.
CommandLine make(Command command, std::string repo = ".", std::string token = {},
                 std::uint64_t idle = 0, std::optional<std::string> ready = std::nullopt) {
    CommandLine line;
    line.command = command;
    line.repo = std::move(repo);
    line.token = std::move(token);
    line.idle_timeout_seconds = idle;
    line.ready_file = std::move(ready);
    return line;
}

constexpr const char* kInvalid = "invalid command or arguments; use --help";
// For text that isn't a number the parser's own reason sits beneath this message as the cause. A
// value that isn't UTF-8 gives this message without a cause.
constexpr const char* kIdleValue = "--idle-timeout must be a nonnegative number of seconds";

// Rows with two mistakes pin the order of checks. {"bogus", "--repo"} reports the missing path, so
// options are walked before the command is judged. {"status", "x", "--ready-file", "f"} reports
// the option, so stray words are counted after that walk. {"start", "--ready-file"} reports the
// wrong command, so support for an option is checked before its value is fetched.
std::vector<Case> cases() {
    // Options may stand between positional words, as in {"hook", "2", "--repo", "r", "t"}, but the
    // command must come first. Help is recognised only in that first place: after "status" it is
    // one word too many. Paths and tokens keep bytes that aren't UTF-8, whereas the command and
    // the timeout must be text. A repeated option takes its last value.
    return {
        {"NoArguments", {}, {}, false, kUsageText.data()},
        {"HelpLong", {"--help"}, {}, true},
        {"HelpShort", {"-h"}, {}, true},
        {"HelpWithMoreWords", {"--help", "bogus", "--repo"}, {}, true},
        {"HelpAfterCommandIsPositional", {"status", "--help"}, {}, false, kInvalid},
        {"ShortHelpAfterCommandIsPositional", {"status", "-h"}, {}, false, kInvalid},
        {"Run", {"run"}, make(Command::Run)},
        {"Start", {"start"}, make(Command::Start)},
        {"Stop", {"stop"}, make(Command::Stop)},
        {"Status", {"status"}, make(Command::Status)},
        {"Flush", {"flush"}, make(Command::Flush)},
        {"QueryWithoutToken", {"query"}, make(Command::Query)},
        {"QueryWithToken", {"query", "tok\xff"}, make(Command::Query, ".", "tok\xff")},
        {"QueryTwoTokens", {"query", "a", "b"}, {}, false, kInvalid},
        {"Hook", {"hook", "2", "t"}, make(Command::Hook, ".", "t")},
        {"HookEmptyToken", {"hook", "2", ""}, make(Command::Hook, ".", "")},
        {"HookWrongVersion", {"hook", "1", "t"}, {}, false, kInvalid},
        {"HookOneWord", {"hook", "2"}, {}, false, kInvalid},
        {"HookThreeWords", {"hook", "2", "t", "u"}, {}, false, kInvalid},
        {"Path", {"path"}, make(Command::Path)},
        {"StatusWithWord", {"status", "x"}, {}, false, kInvalid},
        {"UnknownCommand", {"serve"}, {}, false, kInvalid},
        {"CommandNotUtf8", {"run\xff"}, {}, false, kInvalid},
        {"CommandCaseMatters", {"RUN"}, {}, false, kInvalid},
        {"RepoBeforeCommand", {"--repo", "x", "status"}, {}, false, kInvalid},
        {"Repo", {"status", "--repo", "/r\xfe"}, make(Command::Status, "/r\xfe")},
        {"RepoTwiceLastWins", {"status", "--repo", "a", "--repo", "b"}, make(Command::Status, "b")},
        {"RepoBetweenPositionals",
         {"hook", "2", "--repo", "r", "t"},
         make(Command::Hook, "r", "t")},
        {"RepoEqualsIsPositional", {"status", "--repo=x"}, {}, false, kInvalid},
        {"RepoLast", {"status", "--repo"}, {}, false, "--repo needs a path"},
        {"RepoLastWinsOverCommandCheck", {"bogus", "--repo"}, {}, false, "--repo needs a path"},
        {"ReadyFile", {"run", "--ready-file", "f"}, make(Command::Run, ".", {}, 0, "f")},
        {"ReadyFileWithStatus",
         {"status", "--ready-file", "f"},
         {},
         false,
         "--ready-file is only supported by run"},
        {"ReadyFileBeforePositionalCheck",
         {"status", "x", "--ready-file", "f"},
         {},
         false,
         "--ready-file is only supported by run"},
        {"ReadyFileLast", {"run", "--ready-file"}, {}, false, "--ready-file needs a path"},
        {"ReadyFileCommandCheckFirst",
         {"start", "--ready-file"},
         {},
         false,
         "--ready-file is only supported by run"},
        {"IdleRun", {"run", "--idle-timeout", "30"}, make(Command::Run, ".", {}, 30)},
        {"IdleStart", {"start", "--idle-timeout", "+7"}, make(Command::Start, ".", {}, 7)},
        {"IdleHook", {"hook", "--idle-timeout", "0", "2", "t"}, make(Command::Hook, ".", "t", 0)},
        {"IdleTwiceLastWins",
         {"run", "--idle-timeout", "1", "--idle-timeout", "2"},
         make(Command::Run, ".", {}, 2)},
        {"IdleMax",
         {"run", "--idle-timeout", "18446744073709551615"},
         make(Command::Run, ".", {}, 18446744073709551615ULL)},
        {"IdleWithStop",
         {"stop", "--idle-timeout", "1"},
         {},
         false,
         "--idle-timeout is only supported by run, start, and hook"},
        {"IdleWithQuery",
         {"query", "--idle-timeout", "1"},
         {},
         false,
         "--idle-timeout is only supported by run, start, and hook"},
        {"IdleLast",
         {"run", "--idle-timeout"},
         {},
         false,
         "--idle-timeout needs a nonnegative number of seconds"},
        {"IdleNotUtf8", {"run", "--idle-timeout", "1\xff"}, {}, false, kIdleValue},
        {"IdleEmpty",
         {"run", "--idle-timeout", ""},
         {},
         false,
         kIdleValue,
         "cannot parse integer from empty string"},
        {"IdleNegative",
         {"run", "--idle-timeout", "-1"},
         {},
         false,
         kIdleValue,
         "invalid digit found in string"},
        {"IdleLonePlus",
         {"run", "--idle-timeout", "+"},
         {},
         false,
         kIdleValue,
         "invalid digit found in string"},
        {"IdleLetters",
         {"run", "--idle-timeout", "5s"},
         {},
         false,
         kIdleValue,
         "invalid digit found in string"},
        {"IdleSpace",
         {"run", "--idle-timeout", " 5"},
         {},
         false,
         kIdleValue,
         "invalid digit found in string"},
        {"IdleTooLarge",
         {"run", "--idle-timeout", "18446744073709551616"},
         {},
         false,
         kIdleValue,
         "number too large to fit in target type"},
    };
}

class CommandLineTable : public ::testing::TestWithParam<Case> {};

// The three outcomes are checked in turn, with an early return after an error or a help request so
// that the later accesses to the parsed value are reached only when it exists.
TEST_P(CommandLineTable, ParsesAsTheTableSays) {
    const Case& c = GetParam();
    auto parsed = parse_command_line(c.args);
    if (c.error != nullptr) {
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error().text(), c.error);
        // The cause is borrowed from the error inside parsed, so it is valid only as long as
        // parsed lives.
        const error::ErrorObject* cause = parsed.error().source();
        if (c.cause == nullptr) {
            EXPECT_EQ(cause, nullptr);
        } else {
            ASSERT_NE(cause, nullptr);
            EXPECT_EQ(error::display_string(*cause), c.cause);
            // The chain must end here: one message and at most one reason below it.
            EXPECT_EQ(cause->source(), nullptr);
        }
        return;
    }
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
    if (c.help) {
        EXPECT_TRUE(std::holds_alternative<HelpRequest>(*parsed));
        return;
    }
    // This has to stop the test on a mismatch, since std::get on the next line would throw if the
    // variant held a help request.
    ASSERT_TRUE(std::holds_alternative<CommandLine>(*parsed));
    EXPECT_EQ(std::get<CommandLine>(*parsed), *c.line);
}

INSTANTIATE_TEST_SUITE_P(Arguments, CommandLineTable, ::testing::ValuesIn(cases()),
                         [](const auto& p) { return std::string(p.param.name); });

// The text is written out again here on purpose, so a change to the help has to be made in both
// places.
TEST(HelpText, IsTwoLines) {
    EXPECT_EQ(kHelpText,
              "zev-fsmonitor <run|start|stop|status|flush|query [TOKEN]|hook 2 TOKEN|path> "
              "[--repo PATH]\n"
              "run, start, and hook accept --idle-timeout SECONDS (0 disables idle shutdown; "
              "default: 0)\n");
}

} // namespace
} // namespace zev::cli
