#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "cli/child_process.hpp"
#include "cli/launch.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "support/print_fields.hpp"
#include "support/temp_dir.hpp"
#include "utils/fd.hpp"

namespace zev::cli {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_with(const std::string& text, std::string_view prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(prefix)) {
            out.push_back(line.substr(prefix.size()));
        }
    }
    return out;
}

// A scratch area with its own TMPDIR, so that every startup directory the
// launcher makes can be seen.
class Launcher : public ::testing::Test {
  protected:
    void SetUp() override {
        base_ = root_.path();
        fs::create_directories(base_ + "/tmp");
        fs::create_directories(base_ + "/wt");
        fs::create_directories(base_ + "/endpoint");
        // The old value is copied into a string because the pointer from getenv may not survive
        // the setenv below. An unset variable stays distinct from an empty one, so TearDown can
        // restore either state.
        const char* old = std::getenv("TMPDIR");
        if (old != nullptr) {
            old_tmpdir_ = old;
        }
        ::setenv("TMPDIR", (base_ + "/tmp").c_str(), 1);
        report_ = base_ + "/report";
    }

    void TearDown() override {
        if (old_tmpdir_) {
            ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        // The kill is followed by a wait so that no zombie is left. The failure tests ask whether
        // this process has any child at all, and a leftover from an earlier test would upset them.
        for (pid_t pid : to_kill_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // The request's git_dir differs from settings.git_dir on purpose: the success test expects
    // "/wt/link/.git" in GIT_DIR, which shows which of the two is passed on. The idle timeout of 5
    // likewise differs from the start timeout, so a mix-up would be visible.
    LaunchRequest request(std::uint64_t timeout_seconds = 10) {
        LaunchRequest r;
        r.settings.worktree = base_ + "/wt";
        r.settings.git_dir = base_ + "/wt/.git";
        r.settings.common_dir = base_ + "/common";
        r.settings.endpoint = endpoint();
        r.git_dir = base_ + "/wt/link/.git";
        r.idle_timeout_seconds = 5;
        r.startup.start_timeout_seconds = timeout_seconds;
        return r;
    }

    std::string endpoint() const { return base_ + "/endpoint/fsmonitor--daemon.ipc"; }

    EnvironmentSnapshot inherited(const std::string& mode) const {
        return {{"FAKE_DAEMON_MODE", mode},           {"FAKE_DAEMON_REPORT", report_},
                {"FAKE_DAEMON_ENDPOINT", endpoint()}, {"KEEP", "1"},
                {"GIT_DIR", "/parent/git"},           {"GIT_INDEX_FILE", "/parent/index"},
                {"GIT_CEILING_DIRECTORIES", "/"}};
    }

    // The last but one argument, "fake-daemon", is what the child sees as its argument 0. The
    // program that is run comes from ZEV_FAKE_DAEMON.
    Result<void> launch(const std::string& mode, const LaunchRequest& r) {
        return launch_program(r, ZEV_FAKE_DAEMON, "fake-daemon", inherited(mode));
    }

    // The stand-in's report, waiting for it to appear.
    std::string read_report() {
        // Waits at most 500 times 10 milliseconds, about 5 seconds. If the report never appears
        // the result is empty and the checks on it fail, but the test doesn't hang.
        for (int i = 0; i < 500 && !fs::exists(report_); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream in(report_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The result is -1 when there is no report. Callers must check for a positive value before
    // using it, because kill treats -1 as every process it may signal.
    pid_t reported_pid() {
        auto pids = lines_with(read_report(), "pid=");
        return pids.empty() ? -1 : static_cast<pid_t>(std::stol(pids.front()));
    }

    // Counts by name prefix, so other files in the temporary directory don't matter. It works
    // because SetUp pointed TMPDIR at a directory of this test's own.
    std::size_t startup_dirs_left() const {
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(base_ + "/tmp")) {
            if (entry.path().filename().string().starts_with("zev-fsmonitor-start-")) {
                ++count;
            }
        }
        return count;
    }

    zev::testing::TempDir root_;
    std::string base_;
    std::string report_;
    std::optional<std::string> old_tmpdir_;
    std::vector<pid_t> to_kill_;
};

TEST_F(Launcher, ReadyDaemonRunsDetachedWithItsOwnArgumentsAndEnvironment) {
    // A descriptor the launcher's caller forgot to mark close-on-exec.
    int leaked[2];
    // Plain pipe leaves close-on-exec off, so both ends would pass into the child unless the
    // launcher closes them. The descriptor check further down would then list more than three
    // entries.
    ASSERT_EQ(::pipe(leaked), 0);
    utils::OwnedFd leaked_read(leaked[0]);
    utils::OwnedFd leaked_write(leaked[1]);

    auto launched = launch("ready", request());
    ASSERT_TRUE(launched) << launched.error().report();
    std::string report = read_report();
    pid_t pid = reported_pid();
    ASSERT_GT(pid, 0);
    // Registered as soon as the id is known, so that TearDown ends the daemon even if a later
    // assertion stops the test.
    to_kill_.push_back(pid);
    // With WNOHANG, 0 means that the process is a child of this one and hasn't ended. An exited
    // child would give its id, and a process that isn't a child would give -1.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "the daemon should still run";

    auto args = lines_with(report, "arg=");
    // The count is asserted first because the lines below index up to args[7]. The ready file's
    // directory has a generated name, so that argument is matched by its start and end.
    ASSERT_EQ(args.size(), 8U);
    EXPECT_EQ(args[0], "fake-daemon");
    EXPECT_EQ((std::vector<std::string>(args.begin() + 1, args.begin() + 6)),
              (std::vector<std::string>{"run", "--repo", base_ + "/wt", "--idle-timeout", "5"}));
    EXPECT_EQ(args[6], "--ready-file");
    EXPECT_TRUE(args[7].starts_with(base_ + "/tmp/zev-fsmonitor-start-")) << args[7];
    EXPECT_TRUE(args[7].ends_with("/ready"));
    EXPECT_EQ(lines_with(report, "dir_mode="), std::vector<std::string>{"448"}); // 0700

    auto env = lines_with(report, "env=");
    std::sort(env.begin(), env.end());
    // Only the reported list is sorted, so these entries must be kept in sorted order by hand.
    // GIT_INDEX_FILE and GIT_CEILING_DIRECTORIES are absent, and the start timeout of 10 is the
    // default of request().
    std::vector<std::string> expected = {
        "FAKE_DAEMON_ENDPOINT=" + endpoint(),
        "FAKE_DAEMON_MODE=ready",
        "FAKE_DAEMON_REPORT=" + report_,
        "GIT_COMMON_DIR=" + base_ + "/common",
        "GIT_CONFIG_COUNT=2",
        "GIT_CONFIG_KEY_0=fsmonitor.allowRemote",
        "GIT_CONFIG_KEY_1=fsmonitor.startTimeout",
        "GIT_CONFIG_VALUE_0=false",
        "GIT_CONFIG_VALUE_1=10",
        "GIT_DIR=" + base_ + "/wt/link/.git",
        "GIT_WORK_TREE=" + base_ + "/wt",
        "KEEP=1",
    };
    EXPECT_EQ(env, expected);

    EXPECT_EQ(lines_with(report, "session_leader="), std::vector<std::string>{"1"});
    auto fds = lines_with(report, "fd=");
    std::sort(fds.begin(), fds.end());
    // Standard input, output and error lead to /dev/null and nothing else is open, so the daemon
    // can't hold the caller's terminal or pipes.
    EXPECT_EQ(fds, (std::vector<std::string>{"0 /dev/null", "1 /dev/null", "2 /dev/null"}));
    // The startup directory is gone although the daemon still runs: it serves only to pass on
    // readiness.
    EXPECT_EQ(startup_dirs_left(), 0U);
}

// The timeout is in seconds. Cases that end by themselves get a generous 10, while those that must
// run into the deadline get 1 or 0, which keeps the tests short.
struct FailureCase {
    const char* name;
    const char* mode;
    std::uint64_t timeout;
    const char* text;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.name, c.mode, c.timeout, c.text);
}

// Combines the Launcher fixture with a parameter, which takes WithParamInterface because Launcher
// already derives from Test.
class FailedStart : public Launcher, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedStart, LeavesNoProcessAndNoStartupDirectory) {
    const FailureCase& c = GetParam();
    auto launched = launch(c.mode, request(c.timeout));
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error().one_line(), c.text);
    // No child of this process is left, running or unreaped.
    errno = 0;
    // Waiting for any child with none left gives -1 and ECHILD. A result of 0 would mean that one
    // still runs, and a process id that one had ended without being reaped. errno is cleared
    // beforehand so that an old value can't satisfy the check.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_EQ(startup_dirs_left(), 0U);
}

// "AnotherPid" writes a different process id and "NoLineFeed" the right id without its line feed.
// Neither counts as ready, so both run into the deadline like a daemon that writes nothing. The
// line feed marks the content as complete. The limit in the message is the timeout from the row.
INSTANTIATE_TEST_SUITE_P(
    Modes, FailedStart,
    ::testing::Values(
        FailureCase{"ExitBeforeReady", "exit3", 10,
                    "filesystem monitor exited during startup: exit status: 3"},
        FailureCase{"KilledBySignal", "signal", 10,
                    "filesystem monitor exited during startup: signal: 15 (SIGTERM)"},
        FailureCase{"AnotherPid", "wrong-pid", 1,
                    "filesystem monitor did not become ready before the startup deadline, "
                    "key=\"fsmonitor.startTimeout\", limit=1"},
        FailureCase{"NoLineFeed", "no-newline", 1,
                    "filesystem monitor did not become ready before the startup deadline, "
                    "key=\"fsmonitor.startTimeout\", limit=1"},
        FailureCase{"NeverReadyWithZeroTimeout", "hang", 0,
                    "filesystem monitor did not become ready before the startup deadline, "
                    "key=\"fsmonitor.startTimeout\", limit=0"}),
    [](const auto& p) { return std::string(p.param.name); });

// The class is checked apart from the text, since callers can react to it without comparing
// messages.
TEST_F(Launcher, DeadlineFailureIsAConflict) {
    auto launched = launch("hang", request(0));
    ASSERT_FALSE(launched);
    EXPECT_TRUE(launched.error().has_class(error::ErrorClass::conflict()));
}

TEST_F(Launcher, KilledStartLeavesNoSocketOrLock) {
    auto launched = launch("bind-and-hang", request(1));
    ASSERT_FALSE(launched);
    // symlink_status looks at the entry itself, so even a dangling link at the endpoint would be
    // noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(endpoint())));
    EXPECT_FALSE(fs::exists(endpoint() + ".lock"));
}

// A listening socket is enough to look like a live daemon: the kernel completes connections from
// the backlog without an accept. The launcher must then refuse before it makes a startup directory
// or a process, which the missing report and the count of 0 confirm.
TEST_F(Launcher, AnsweringDaemonRefusesBeforeAnythingIsCreated) {
    utils::OwnedFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = endpoint();
    // The comparison is strict because the next copy takes path.size() + 1 bytes, including the
    // terminating zero.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 4), 0);

    auto launched = launch("ready", request());
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error().one_line(), "a daemon already owns the native IPC endpoint");
    EXPECT_TRUE(launched.error().has_class(error::ErrorClass::conflict()));
    EXPECT_FALSE(fs::exists(report_));
    EXPECT_EQ(startup_dirs_left(), 0U);
}

// The failed exec reaches the parent as an ordinary start error with the system's reason, not as a
// child that exited early. The startup directory made beforehand must be removed here too.
TEST_F(Launcher, MissingProgramFailsToStart) {
    auto launched = launch_program(request(), base_ + "/no-such-program", "x", inherited("ready"));
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error().one_line(),
              "starting the filesystem monitor from this executable: No such file or directory "
              "(os error 2)");
    EXPECT_EQ(startup_dirs_left(), 0U);
}

TEST_F(Launcher, UnusableTmpdirFailsToCreateTheChannel) {
    ::setenv("TMPDIR", (base_ + "/missing").c_str(), 1);
    // SetUp had created the directory it named; this one doesn't exist, so the startup directory
    // can't be made. TearDown restores the variable.
    auto launched = launch("ready", request());
    ASSERT_FALSE(launched);
    EXPECT_TRUE(launched.error().one_line().starts_with(
        "creating a private filesystem monitor startup channel: "))
        << launched.error().one_line();
}

// These are raw wait statuses as Linux encodes them. The exit code sits in the second byte, so 3
// << 8 means exit code 3. The low seven bits hold a signal number, and 0x80 marks a core dump.
TEST(WaitStatusText, DescribesExitsAndSignals) {
    EXPECT_EQ(wait_status_text(3 << 8), "exit status: 3");
    EXPECT_EQ(wait_status_text(0), "exit status: 0");
    EXPECT_EQ(wait_status_text(SIGKILL), "signal: 9 (SIGKILL)");
    EXPECT_EQ(wait_status_text(SIGABRT | 0x80), "signal: 6 (SIGABRT) (core dumped)");
}

class ReadyFile : public ::testing::Test {
  protected:
    zev::testing::TempDir dir_;
};

// This is the same format, a process id and a line feed, that the launcher waits for in the tests
// above.
TEST_F(ReadyFile, HoldsThisProcessIdAndALineFeed) {
    std::string path = dir_.path() + "/ready";
    ASSERT_TRUE(write_ready_file(path));
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), std::to_string(::getpid()) + "\n");
}

TEST_F(ReadyFile, TruncatesAnOldFile) {
    std::string path = dir_.path() + "/ready";
    // The old content is longer than the new one, so writing over it without truncation would
    // leave a visible tail. The temporary stream is closed at the end of the statement, before the
    // file is written again.
    std::ofstream(path) << "an old ready file, longer than any process id\n";
    ASSERT_TRUE(write_ready_file(path));
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), std::to_string(::getpid()) + "\n");
}

// The link is refused with ELOOP, error 40 on Linux, instead of being followed, and the target
// keeps its content.
TEST_F(ReadyFile, IsNeverWrittenThroughASymbolicLink) {
    std::string target = dir_.path() + "/target";
    std::ofstream(target) << "keep";
    std::string link = dir_.path() + "/link";
    fs::create_symlink(target, link);
    auto written = write_ready_file(link);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().one_line(),
              "reporting filesystem monitor startup to the parent, path=\"" + link +
                  "\": Too many levels of symbolic links (os error 40)");
    std::ifstream in(target);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "keep");
}

// The directory is missing, so the file can't be created. The path appears in the message, which
// tells which startup channel was meant.
TEST_F(ReadyFile, FailureNamesThePath) {
    std::string path = dir_.path() + "/missing/ready";
    auto written = write_ready_file(path);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().one_line(),
              "reporting filesystem monitor startup to the parent, path=\"" + path +
                  "\": No such file or directory (os error 2)");
}

// A query error is made anew for each call. The empty first argument is a start that succeeded, so
// only the query is blamed; with a failed start both reasons appear, the launch before the query.
TEST(StartAndQueryError, NamesWhatFailed) {
    auto query = [] { return error::make_error(error::Message("connecting")); };
    EXPECT_EQ(start_and_query_error({}, query()).one_line(),
              "querying the filesystem monitor after startup: connecting");
    Result<void> failed_start = std::unexpected(error::make_error(error::Message("launch failed")));
    EXPECT_EQ(start_and_query_error(failed_start, query()).one_line(),
              "starting and querying the filesystem monitor: launch failed: connecting");
}

} // namespace
} // namespace zev::cli
