/*
 * Drives command_line_main from arguments to exit status with a fake way of opening repositories.
 * The fixture's services() returns a callback that records each request in calls_ and answers with
 * fixed settings or an error, while output goes to two in-memory files that contents() reads back.
 * Tests set environment variables through scoped objects, call run(), then inspect the status, the
 * recorded requests and the text. No test needs a running daemon.
 */
#include <gtest/gtest.h>

#include "support/scoped_env.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "cli/entry.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "support/temp_dir.hpp"
#include "test_support.hpp"
#include "utils/fd.hpp"

namespace zev::cli {
namespace {

namespace fs = std::filesystem;

// Everything written to an in-memory file.
std::string contents(int fd) {
    // Reading with pread at its own offset leaves the descriptor's file position alone, so output
    // can be inspected between two runs without moving where the next write lands. A read error
    // ends the loop like the end of the file and returns what was gathered so far.
    std::string text;
    char buffer[4096];
    off_t offset = 0;
    while (true) {
        ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n <= 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
}

using zev::testing::ScopedEnv;

// Requests add up over the runs of one test. The ceilings and the across flag are overwritten
// instead, so they describe the latest discovery, and across stays empty if there was none.
struct Calls {
    std::vector<std::string> opened_with_environment;
    std::vector<std::string> discovered_from;
    std::vector<std::string> ceilings;
    std::optional<bool> across;
    std::vector<bool> require_trust;
    int settings_reads = 0;
};

class CommandLineMain : public ::testing::Test {
  protected:
    void SetUp() override {
        base_ = root_.path();
        fs::create_directories(base_ + "/tree/.git");
        fs::create_directories(base_ + "/ceiling");
        // Real descriptors are needed because command_line_main writes to descriptors, not
        // streams. Each test gets a fresh pair from SetUp.
        out_.reset(::memfd_create("out", MFD_CLOEXEC));
        err_.reset(::memfd_create("err", MFD_CLOEXEC));
        ASSERT_TRUE(out_ && err_);
    }

    // Records every request; "nowhere" is no repository.
    OpenRepository services(Result<StartupSettings> startup = StartupSettings{}) {
        // The callback captures the fixture by pointer, so it must not outlive the test. The
        // startup result is copied into it and can be handed out repeatedly.
        return [this, startup](const OpenRequest& request) -> Result<RepositorySettings> {
            if (request.from_environment) {
                calls_.opened_with_environment.push_back(request.repo);
            } else {
                calls_.discovered_from.push_back(request.repo);
                calls_.ceilings = request.ceilings;
                calls_.across = request.across_filesystems;
            }
            // This is recorded before the "nowhere" check, so a request that is about to fail
            // still leaves its trace. The trust test relies on that.
            calls_.require_trust.push_back(request.require_trust);
            if (request.repo == "nowhere") {
                return std::unexpected(error::make_error(error::Message("no repository here")));
            }
            RepositorySettings settings;
            // Both paths are relative and have to be resolved against current_dir. With the values
            // here the "path" command must print base_ + "/tree/.git/fsmonitor--daemon.ipc".
            settings.git_dir = ".git";
            settings.worktree = ".";
            settings.current_dir = base_ + "/tree";
            // The startup result is delivered only on request, so a faulty configuration can't
            // disturb a command that doesn't ask for it. The counter lets a test prove whether it
            // was asked for.
            if (request.startup_settings) {
                ++calls_.settings_reads;
                settings.startup = startup;
            }
            return settings;
        };
    }

    int run(std::vector<std::string> args, const OpenRepository& s) {
        return command_line_main(args, s, out_.get(), err_.get());
    }

    zev::testing::TempDir root_;
    std::string base_;
    utils::OwnedFd out_;
    utils::OwnedFd err_;
    Calls calls_;
};

// The relative entry in the ceiling list is dropped and the absolute one is kept. "yes" counts as
// true for the across flag. GIT_DIR is unset first because its mere presence would bypass
// discovery.
TEST_F(CommandLineMain, DiscoversFromRepoWithCeilingsAndTheAcrossFlag) {
    ScopedEnv git_dir("GIT_DIR", std::nullopt);
    ScopedEnv ceilings("GIT_CEILING_DIRECTORIES", "relative:" + base_ + "/ceiling");
    ScopedEnv across("GIT_DISCOVERY_ACROSS_FILESYSTEM", "yes");
    EXPECT_EQ(run({"path", "--repo", "start-here"}, services()), 0);
    EXPECT_EQ(calls_.discovered_from, std::vector<std::string>{"start-here"});
    EXPECT_EQ(calls_.ceilings, std::vector<std::string>{base_ + "/ceiling"});
    EXPECT_EQ(calls_.across, true);
    EXPECT_TRUE(calls_.opened_with_environment.empty());
    EXPECT_EQ(contents(out_.get()), base_ + "/tree/.git/fsmonitor--daemon.ipc\n");
    EXPECT_EQ(contents(err_.get()), "");
}

// "sometimes" isn't a boolean, yet the command succeeds and the request carries an explicit false,
// not an empty flag.
TEST_F(CommandLineMain, InvalidAcrossFlagCountsAsFalse) {
    ScopedEnv git_dir("GIT_DIR", std::nullopt);
    ScopedEnv across("GIT_DISCOVERY_ACROSS_FILESYSTEM", "sometimes");
    EXPECT_EQ(run({"path"}, services()), 0);
    EXPECT_EQ(calls_.discovered_from, std::vector<std::string>{"."});
    EXPECT_EQ(calls_.across, false);
}

// What selects this path is whether GIT_DIR is set, not what it contains. The --repo value is
// still handed on with the request.
TEST_F(CommandLineMain, GitDirEvenEmptySelectsTheEnvironmentRoad) {
    ScopedEnv git_dir("GIT_DIR", "");
    EXPECT_EQ(run({"path", "--repo", "fallback"}, services()), 0);
    EXPECT_EQ(calls_.opened_with_environment, std::vector<std::string>{"fallback"});
    EXPECT_TRUE(calls_.discovered_from.empty());
}

TEST_F(CommandLineMain, OpeningFailureIsReportedUnderItsContext) {
    ScopedEnv git_dir("GIT_DIR", std::nullopt);
    EXPECT_EQ(run({"status", "--repo", "nowhere"}, services()), 1);
    EXPECT_EQ(contents(out_.get()), "");
    // The inner error carries the source position where the callback made it, so the pattern
    // accepts any line number, and editing this test file doesn't break it. The outer context has
    // no position.
    EXPECT_TRUE(std::regex_match(
        contents(err_.get()),
        std::regex("Error: opening the repository for filesystem monitoring\n\nCaused by:\n    "
                   "no repository here, at tests/cli/entry_test\\.cpp:[0-9]+\n")))
        << contents(err_.get());
}

// The expected flags follow the order of the commands: run, start and hook require trust, the
// other five don't. The result must be the same whether the repository is discovered or taken from
// GIT_DIR.
TEST_F(CommandLineMain, OnlyCommandsThatWriteIntoTheGitDirectoryRequireTrust) {
    const std::vector<std::vector<std::string>> commands = {
        {"run"},  {"start"},      {"hook", "2", "t"}, {"status"},
        {"stop"}, {"query", "t"}, {"flush"},          {"path"}};
    for (const char* git_dir : {static_cast<const char*>(nullptr), "elsewhere"}) {
        ScopedEnv dir("GIT_DIR", git_dir);
        // Without this the second round would be compared together with the eight flags of the
        // first.
        calls_.require_trust.clear();
        for (std::vector<std::string> args : commands) {
            // "nowhere" makes each command stop at opening the repository, after the flag was
            // recorded, so none goes on to start or contact a daemon. The loop variable is a copy,
            // which keeps the table unchanged for the second round.
            args.insert(args.end(), {"--repo", "nowhere"});
            run(args, services());
        }
        EXPECT_EQ(calls_.require_trust,
                  (std::vector<bool>{true, true, true, false, false, false, false, false}));
    }
}

// The same broken settings are offered twice. "path" never asks for them and succeeds; "status"
// asks once and fails with their error, printed without an opening context around it.
TEST_F(CommandLineMain, PathNeedsNoStartupSettings) {
    ScopedEnv git_dir("GIT_DIR", std::nullopt);
    auto bad = std::unexpected(error::make_error(error::Message("Invalid boolean")));
    EXPECT_EQ(run({"path"}, services(bad)), 0);
    EXPECT_EQ(calls_.settings_reads, 0);

    EXPECT_EQ(run({"status"}, services(bad)), 1);
    EXPECT_EQ(calls_.settings_reads, 1);
    EXPECT_TRUE(contents(err_.get()).starts_with("Error: Invalid boolean, at "))
        << contents(err_.get());
}

// Both request lists stay empty, which shows that the arguments are judged before any repository
// is looked for.
TEST_F(CommandLineMain, ArgumentErrorsComeBeforeTheRepository) {
    EXPECT_EQ(run({"status", "--ready-file", "x"}, services()), 1);
    EXPECT_TRUE(calls_.discovered_from.empty());
    EXPECT_TRUE(calls_.opened_with_environment.empty());
    EXPECT_EQ(contents(err_.get()), "Error: --ready-file is only supported by run\n");
}

TEST_F(CommandLineMain, HelpPrintsTwoLinesAndOpensNothing) {
    EXPECT_EQ(run({"--help", "anything"}, services()), 0);
    EXPECT_TRUE(calls_.discovered_from.empty());
    EXPECT_EQ(contents(out_.get()),
              "zev-fsmonitor <run|start|stop|status|flush|query [TOKEN]|hook 2 TOKEN|path> "
              "[--repo PATH]\nrun, start, and hook accept --idle-timeout SECONDS (0 disables idle "
              "shutdown; default: 0)\n");
}

// Opening succeeds here, so the failure comes from the command itself, and nothing may be printed
// to standard output.
TEST_F(CommandLineMain, StatusWithoutDaemonIsAConflictReport) {
    ScopedEnv git_dir("GIT_DIR", std::nullopt);
    EXPECT_EQ(run({"status"}, services()), 1);
    EXPECT_EQ(contents(out_.get()), "");
    EXPECT_TRUE(std::regex_match(contents(err_.get()),
                                 std::regex("Error: filesystem monitor is not running, at "
                                            "src/cli/commands\\.cpp:[0-9]+\n")))
        << contents(err_.get());
}

} // namespace
} // namespace zev::cli
