/*
 * Runs the executable against a false or a real daemon and checks its exit status, its output and
 * what it leaves behind. The fixture makes a repository and works out the endpoint path, where a
 * test binds a FakeListener before it runs a command, so the command talks to canned bytes. The
 * last test uses no listener: eight hooks race in one worktree, and /proc shows how many daemons
 * came of it.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <regex>
#include <thread>

#include "fake_listener.hpp"
#include "sandbox.hpp"
#include "support/files.hpp"

namespace zev::testing {
namespace {

namespace fs = std::filesystem;

// The pattern must cover the whole text, so a repeated or extra error line fails the match.
bool matches(const std::string& text, const std::string& pattern) {
    return std::regex_match(text, std::regex(pattern));
}

class FakeDaemon : public ::testing::Test {
  protected:
    void SetUp() override {
        worktree_ = sandbox_.make_repo("repo", {{"a", "1\n"}});
        endpoint_ = worktree_ + "/.git/fsmonitor--daemon.ipc";
    }

    // Tests keep the listener as a local, so it is joined and its socket removed before this
    // sandbox is destroyed.
    Sandbox sandbox_;
    std::string worktree_;
    std::string endpoint_;
};

struct BadReply {
    const char* name;
    std::string reply;
    std::string report;
};

void PrintTo(const BadReply& c, std::ostream* os) {
    *os << c.name << " (reply \"" << c.reply << "\")";
}

class BadReplies : public FakeDaemon, public ::testing::WithParamInterface<BadReply> {};

// Must stay above kReading, which copies it during initialization in order of definition. The
// position in a source matches as any digits, so edits to the sources do not break the reports.
const std::string kAt = ", at src/[a-z_]+/[a-z_]+\\.cpp:[0-9]+";
const std::string kReading = "Error: reading the filesystem monitor response" + kAt + "\n\n";

// Every error of the report is printed once, each with its own location.
TEST_P(BadReplies, ReportEachErrorOnce) {
    FakeListener listener(endpoint_, GetParam().reply);
    ASSERT_TRUE(listener.listening());
    ProcessResult query = sandbox_.zev({"query", "t"}, worktree_);
    EXPECT_EQ(query.status, 1);
    EXPECT_EQ(query.out, "");
    EXPECT_TRUE(matches(query.err, GetParam().report)) << query.err;
}

// Replies use Git's packet lines: four hex digits give a length that counts themselves. So 0003 is
// too short to exist, z (0x7a) is no hex digit, fff1 is 65521 where the largest packet is 65520,
// and 0006ab is one whole packet with two bytes of payload but no 0000 flush after it.
INSTANTIATE_TEST_SUITE_P(
    Table, BadReplies,
    ::testing::Values(
        BadReply{"LengthBelowFour", "0003",
                 kReading + "Caused by:\n    0: I/O error \\(InvalidData\\)" + kAt +
                     "\n    1: Received an invalid line of length 3" + kAt + "\n"},
        BadReply{"NotHexadecimal", "zz00",
                 kReading + "Caused by:\n    0: I/O error \\(InvalidData\\)" + kAt +
                     "\n    1: Failed to decode the first four hex bytes indicating the line "
                     "length: invalid hex byte 0x7a at index 0" +
                     kAt + "\n"},
        BadReply{"LengthAboveTheLimit", "fff1",
                 kReading + "Caused by:\n    IPC message exceeds limit" + kAt + "\n"},
        BadReply{"EndsBeforeFlush", "0006ab",
                 kReading + "Caused by:\n    IPC message ended before flush" + kAt + "\n"},
        BadReply{"ClosedWithoutAnswer", "",
                 "Error: filesystem monitor closed without a response" + kAt + "\n"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(FakeDaemon, StopGivesUpOnAListenerThatKeepsListening) {
    // A lone flush is a well-formed, empty answer, so stop fails here because the socket stays
    // open, not because the reply is malformed.
    FakeListener listener(endpoint_, "0000");
    ASSERT_TRUE(listener.listening());
    auto begin = std::chrono::steady_clock::now();
    ProcessResult stop = sandbox_.zev({"stop"}, worktree_);
    auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(stop.status, 1);
    EXPECT_TRUE(matches(stop.err, "Error: filesystem monitor did not stop before the shutdown "
                                  "deadline, at src/cli/commands\\.cpp:[0-9]+\n"))
        << stop.err;
    EXPECT_GE(took, std::chrono::seconds(5));
    // The quit request, then probes until the deadline.
    EXPECT_GT(listener.connections(), 1);
}

// The process ids of daemons serving `worktree`.
std::vector<int> daemons_of(const std::string& worktree) {
    std::vector<int> pids;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return pids;
    }
    while (dirent* entry = ::readdir(proc)) {
        int pid = std::atoi(entry->d_name);
        if (pid <= 0) {
            continue;
        }
        // A process that ends meanwhile reads as empty: it serves nothing.
        std::string cmdline = read_file("/proc/" + std::string(entry->d_name) + "/cmdline");
        // The explicit length 11 keeps both embedded NULs (3 + 1 + 6 + 1); a plain literal would
        // end at run. The closing NUL stops /x/repo from matching a daemon of /x/repo2.
        std::string wanted = std::string("run\0--repo\0", 11) + worktree + std::string(1, '\0');
        if (cmdline.find(wanted) != std::string::npos) {
            pids.push_back(pid);
        }
    }
    ::closedir(proc);
    return pids;
}

TEST(ConcurrentHooks, StartOneDaemonAndAllSucceed) {
    Sandbox sandbox;
    std::string worktree = sandbox.make_repo("repo", {{"a", "1\n"}});
    sandbox.track(worktree);
    constexpr int kHooks = 8;
    // Sized up front: each thread assigns its own element, and the vector never moves while they
    // run.
    std::vector<ProcessResult> results(kHooks);
    std::vector<std::thread> hooks;
    for (int i = 0; i < kHooks; ++i) {
        hooks.emplace_back([&, i] { results[i] = sandbox.zev({"hook", "2", ""}, worktree); });
    }
    for (std::thread& hook : hooks) {
        hook.join();
    }
    for (const ProcessResult& result : results) {
        EXPECT_EQ(result.status, 0) << result.err;
        // In the pattern \0 matches a NUL byte: a token, then / for everything changed.
        EXPECT_TRUE(matches(result.out, "zev:[0-9a-f]{32}-[0-9]+:[0-9]+\\0/\\0")) << result.out;
    }
    EXPECT_EQ(daemons_of(worktree).size(), 1u);
    EXPECT_TRUE(sandbox.tmp_entries("zev-fsmonitor-start-").empty());
    EXPECT_FALSE(fs::exists(worktree + "/.git/fsmonitor--daemon.ipc.lock"));
    ASSERT_EQ(sandbox.zev({"stop"}, worktree).status, 0);
    // The endpoint goes first; the process ends right after.
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!daemons_of(worktree).empty() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(daemons_of(worktree).empty());
    // symlink_status does not follow links, so even a dangling link at the endpoint counts as left
    // behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(worktree + "/.git/fsmonitor--daemon.ipc")));
}

} // namespace
} // namespace zev::testing
