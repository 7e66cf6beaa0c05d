/*
 * Runs the executable against a repository made for each test and follows its daemon from start to
 * stop, including idle exit, refused starts and output that cannot be written. Tests on the Daemon
 * fixture send commands through `zev`, then compare exit status, output text and the files left at
 * the endpoint. Commands in one test meet the same daemon through that endpoint, so their order is
 * part of what is tested. Two tables extend the fixture: kinds of file found at the ready file's
 * path, and token lengths on both sides of the request limit.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <regex>
#include <thread>
#include <utility>
#include <vector>

#include "sandbox.hpp"

namespace zev::testing {
namespace {

namespace fs = std::filesystem;

// regex_match must cover the whole text, so stray output before or after the expected message
// fails the match. `.` stops at a line break in the default grammar, which is why the patterns
// spell out each newline, and an escaped `\0` matches a NUL byte.
bool matches(const std::string& text, const std::string& pattern) {
    return std::regex_match(text, std::regex(pattern));
}

// A token, a NUL, and "/" with a NUL: every path may have changed.
const std::string kTrivialReply = "zev:[0-9a-f]{32}-[0-9]+:[0-9]+\\0/\\0";

// Not a deadline for the daemon: only so that a daemon that never ends fails
// the test instead of hanging it.
constexpr auto kPatience = std::chrono::minutes(2);

// A file that cannot be opened reads as an empty string, not as an error. The polling loop below
// relies on this while the ready file does not exist yet.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Daemon : public ::testing::Test {
  protected:
    // The endpoint path is put together here instead of being asked from the program, so the tests
    // can hold the output of `path` against it.
    void SetUp() override {
        worktree_ = sandbox_.make_repo("repo", {{"a", "1\n"}});
        sandbox_.track(worktree_);
        endpoint_ = worktree_ + "/.git/fsmonitor--daemon.ipc";
    }

    ProcessResult zev(const std::vector<std::string>& args) {
        return sandbox_.zev(args, worktree_);
    }

    // symlink_status looks at the entry itself, so a socket, a plain file or even a dangling link
    // at the endpoint counts as present.
    bool endpoint_exists() const { return fs::exists(fs::symlink_status(endpoint_)); }

    Sandbox sandbox_;
    std::string worktree_;
    std::string endpoint_;
};

// Each step depends on the state the previous one left: no daemon, one running daemon, then none
// again. Moving a command changes which answer is right.
TEST_F(Daemon, StartStatusQueryFlushPathStop) {
    ProcessResult status = zev({"status"});
    EXPECT_EQ(status.status, 1);
    EXPECT_EQ(status.out, "");
    EXPECT_TRUE(matches(status.err, "Error: filesystem monitor is not running, at "
                                    "src/cli/commands\\.cpp:[0-9]+\n"))
        << status.err;

    // Nothing waits between this and the next `status`, so `start` may return only once the daemon
    // answers.
    ProcessResult start = zev({"start"});
    ASSERT_EQ(start.status, 0) << start.err;
    EXPECT_EQ(start.out, "");
    EXPECT_EQ(start.err, "");
    EXPECT_TRUE(endpoint_exists());
    EXPECT_TRUE(sandbox_.tmp_entries("zev-fsmonitor-start-").empty());

    status = zev({"status"});
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_EQ(status.out, "");

    // The refused second start must leave the first daemon working; the query and flush that
    // follow still need its answers.
    ProcessResult again = zev({"start"});
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(matches(again.err, "Error: a daemon already owns the native IPC endpoint, at "
                                   "src/cli/launch\\.cpp:[0-9]+\n"))
        << again.err;

    ProcessResult query = zev({"query"});
    EXPECT_EQ(query.status, 0) << query.err;
    EXPECT_TRUE(matches(query.out, kTrivialReply)) << query.out;

    ProcessResult flush = zev({"flush"});
    EXPECT_EQ(flush.status, 0) << flush.err;
    EXPECT_TRUE(matches(flush.out, kTrivialReply)) << flush.out;

    ProcessResult path = zev({"path"});
    EXPECT_EQ(path.status, 0);
    EXPECT_EQ(path.out, endpoint_ + "\n");

    // The files are checked right after the command returns, with no polling, so `stop` has to
    // wait until the daemon has removed both its endpoint and its lock.
    ProcessResult stop = zev({"stop"});
    EXPECT_EQ(stop.status, 0) << stop.err;
    EXPECT_EQ(stop.out, "");
    EXPECT_FALSE(endpoint_exists());
    EXPECT_FALSE(fs::exists(endpoint_ + ".lock"));

    // The cause is a missing file, not a refused connection, because the first stop took the
    // endpoint away.
    stop = zev({"stop"});
    EXPECT_EQ(stop.status, 1);
    EXPECT_TRUE(matches(stop.err, "Error: connecting to the filesystem monitor, at "
                                  "src/ipc/client\\.cpp:[0-9]+\n\nCaused by:\n    "
                                  "No such file or directory \\(os error 2\\), at .*\n"))
        << stop.err;
}

// `query` needs a daemon and fails with nothing on standard output, while `path` works out the
// endpoint without connecting.
TEST_F(Daemon, QueryWithoutDaemonFailsAndPathStillWorks) {
    ProcessResult query = zev({"query", "t"});
    EXPECT_EQ(query.status, 1);
    EXPECT_EQ(query.out, "");
    EXPECT_TRUE(query.err.starts_with("Error: connecting to the filesystem monitor")) << query.err;
    EXPECT_EQ(zev({"path", "--repo", worktree_}).out, endpoint_ + "\n");
}

// The first call passes an empty token and must both start a daemon and answer. The second passes
// the token from that reply, which is the text before the first NUL, and gets a list of changes.
TEST_F(Daemon, HookStartsTheDaemonWhenNoneAnswers) {
    ProcessResult hook = zev({"hook", "2", ""});
    ASSERT_EQ(hook.status, 0) << hook.err;
    EXPECT_TRUE(matches(hook.out, kTrivialReply)) << hook.out;
    EXPECT_EQ(zev({"status"}).status, 0);

    // The token it gave answers with the paths changed since.
    std::string token = hook.out.substr(0, hook.out.find('\0'));
    // The file has to be written after the token was issued and before it is sent back, or the
    // change would not lie in the span the token asks about.
    write_file(worktree_ + "/new", "x");
    hook = zev({"hook", "2", token});
    ASSERT_EQ(hook.status, 0) << hook.err;
    // The explicit length of 4 keeps the NUL in the searched text; without it the literal would
    // end after "new". With the NUL, a longer name such as "newer" does not match.
    EXPECT_NE(hook.out.find(std::string("new\0", 4)), std::string::npos) << hook.out;
    EXPECT_TRUE(sandbox_.tmp_entries("zev-fsmonitor-start-").empty());
}

// Writes to /dev/full fail with "no space left", so each command gets its reply but cannot deliver
// it. That must show as exit status 1 and not as a short reply with success.
TEST_F(Daemon, ReplyThatCannotBeWrittenFails) {
    ASSERT_EQ(zev({"start"}).status, 0);
    for (const char* command : {"query", "flush", "path"}) {
        ProcessResult result = sandbox_.zev({command}, worktree_, {}, "/dev/full");
        EXPECT_EQ(result.status, 1) << command;
        EXPECT_TRUE(matches(result.err, "Error: No space left on device \\(os error 28\\), at "
                                        "src/cli/commands\\.cpp:[0-9]+\n"))
            << command << ": " << result.err;
    }
    // Checked apart from the loop because `hook` takes a version and a token, and just its exit
    // status is compared.
    ProcessResult hook = sandbox_.zev({"hook", "2", ""}, worktree_, {}, "/dev/full");
    EXPECT_EQ(hook.status, 1);
}

// The loop allows 400 waits of 25 ms, about ten seconds, for a timeout of one second. It ends
// early as soon as the endpoint is gone.
TEST_F(Daemon, IdleTimeoutEndsAnUnusedDaemon) {
    ASSERT_EQ(zev({"start", "--idle-timeout", "1"}).status, 0);
    // Watches the endpoint file: a probe would count as use.
    for (int i = 0; i < 400 && endpoint_exists(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_FALSE(endpoint_exists());
    EXPECT_EQ(zev({"status"}).status, 1);
}

TEST_F(Daemon, FailedStartLeavesNothingBehind) {
    // A file of another type at the endpoint: the daemon refuses to start.
    write_file(endpoint_, "not a socket");
    // The refusal must reach the caller although the daemon is a separate process: `start` prints
    // its own error first and the daemon's two causes, numbered 0 and 1, beneath it.
    ProcessResult start = zev({"start"});
    EXPECT_EQ(start.status, 1);
    // The daemon's own report, left beside the ready file, says why.
    EXPECT_TRUE(
        matches(start.err, "Error: filesystem monitor exited during startup: exit status: 1, at "
                           "src/cli/launch\\.cpp:[0-9]+\n\nCaused by:\n"
                           "    0: acquiring the native IPC endpoint, path=\"" +
                               endpoint_ +
                               "\", at src/server/"
                               "[a-z_]+\\.cpp:[0-9]+\n"
                               "    1: IPC endpoint exists and is not a socket, at src/server/"
                               "[a-z_]+\\.cpp:[0-9]+\n"))
        << start.err;
    // A failed start cleans up what it made, the startup files and the lock, but the foreign file
    // at the endpoint is not its own and must still be there.
    EXPECT_TRUE(sandbox_.tmp_entries("zev-fsmonitor-start-").empty());
    EXPECT_FALSE(fs::exists(endpoint_ + ".lock"));
    EXPECT_TRUE(fs::is_regular_file(endpoint_));
    EXPECT_EQ(zev({"status"}).status, 1);

    // So does the automatic start of the hook.
    ProcessResult hook = zev({"hook", "2", ""});
    EXPECT_EQ(hook.status, 1);
    EXPECT_EQ(hook.out, "");
    EXPECT_TRUE(hook.err.starts_with("Error: starting and querying the filesystem monitor"))
        << hook.err;
    // Searched for anywhere in the report, since the hook puts its own error above the daemon's
    // cause.
    EXPECT_NE(hook.err.find("IPC endpoint exists and is not a socket, at src/server/"),
              std::string::npos)
        << hook.err;
    EXPECT_TRUE(sandbox_.tmp_entries("zev-fsmonitor-start-").empty());

    // The foreground server reports why.
    ProcessResult run = zev({"run"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(matches(run.err, "Error: acquiring the native IPC endpoint, path=\"" + endpoint_ +
                                     "\", at src/server/[a-z_]+\\.cpp:[0-9]+\n\nCaused by:\n    "
                                     "IPC endpoint exists and is not a socket.*\n"))
        << run.err;
}

// Checks that the ready file appears while `run` is still serving, that it holds a process id, and
// that it outlives the daemon.
TEST_F(Daemon, RunWithReadyFileReportsItsProcessId) {
    std::string ready = sandbox_.tmp() + "/ready";
    // `run` stays in the foreground until it is stopped. No deadline of a
    // few seconds: a sanitized daemon on a loaded machine may need them.
    std::atomic<bool> finished{false};
    // `zev` returns when the command has ended, so the foreground daemon needs a thread of its
    // own. `finished` is atomic because the test's thread reads it while this one sets it.
    std::thread runner([&] {
        zev({"run", "--ready-file", ready});
        finished = true;
    });
    bool seen = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // Ends on the first of three events: the file has content, `run` ended too early, or two
    // minutes passed. Without the check of `finished`, a daemon that fails at once would cost the
    // full wait.
    while (!seen && !finished && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        // The file can exist before the id is written into it, so an empty file does not count as
        // ready.
        seen = fs::exists(ready) && fs::file_size(ready) > 0;
    }
    EXPECT_TRUE(seen);
    EXPECT_FALSE(finished);
    // Must come before the join, which otherwise waits for a daemon nobody has told to end.
    zev({"stop"});
    runner.join();
    ASSERT_TRUE(fs::exists(ready));
    std::ifstream in(ready);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(matches(content, "[1-9][0-9]*\n")) << content;
}

// Writing an id such as "4242" over the old text without truncating would leave its tail behind,
// and the whole-text match would fail. The idle timeout ends the foreground daemon, so no `stop`
// is needed.
TEST_F(Daemon, RunTruncatesAnExistingReadyFile) {
    std::string ready = sandbox_.tmp() + "/ready";
    write_file(ready, "an old ready file, longer than any process id\n");
    ProcessResult run = zev({"run", "--idle-timeout", "1", "--ready-file", ready});
    EXPECT_EQ(run.status, 0) << run.err;
    std::ifstream in(ready);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(matches(content, "[1-9][0-9]*\n")) << content;
}

// The directory "missing" is not created, so the ready file cannot be opened. `run` must then end
// by itself, without a `stop`, and take its endpoint and lock with it.
TEST_F(Daemon, RunNamesAnUnwritableReadyFileAndStopsItsServer) {
    std::string ready = sandbox_.tmp() + "/missing/ready";
    ProcessResult run = zev({"run", "--ready-file", ready});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with(
        "Error: reporting filesystem monitor startup to the parent, path=\"" + ready + "\""))
        << run.err;
    EXPECT_FALSE(endpoint_exists());
    EXPECT_FALSE(fs::exists(worktree_ + "/.git/fsmonitor--daemon.ipc.lock"));
}

// A descriptor that a case keeps open while the daemon runs.
class HeldFd {
  public:
    // A negative value means that nothing is held; the destructor then closes nothing.
    explicit HeldFd(int fd = -1) : fd_(fd) {}
    // The source is left with -1, so the descriptor is closed once, by the new owner.
    HeldFd(HeldFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    // Swapping hands the old descriptor to the source, whose destructor closes it. Assigning to
    // `held` from a temporary thus closes a previous descriptor at the end of that statement.
    HeldFd& operator=(HeldFd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~HeldFd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

// One row of the ready file table. `prepare` is a plain function pointer, so its lambdas cannot
// capture; whatever must stay open goes into `held`.
struct ReadyFileCase {
    const char* name;
    // Puts the case's kind of file at `path` and returns the path to hand to
    // `run`; a file `path` + ".target" is one the daemon must not touch.
    std::string (*prepare)(const std::string& path, HeldFd& held);
    // The cause under the refusal; none when the ready file is written.
    std::optional<std::string> refusal;
};

// GoogleTest finds this by the argument's type and prints the row's name in failures instead of
// the bytes of the struct.
void PrintTo(const ReadyFileCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadyFileKinds : public Daemon, public ::testing::WithParamInterface<ReadyFileCase> {};

// Tells a missing file from an empty one, which read_file alone does not. For the dangling link
// this shows whether `run` created the target through the link.
std::optional<std::string> content_if_present(const std::string& path) {
    if (!fs::exists(fs::symlink_status(path))) {
        return std::nullopt;
    }
    return read_file(path);
}

// Whatever lies at the ready file's path, `run` writes it or refuses it
// naming the path, and has ended once `stop` has returned.
TEST_P(ReadyFileKinds, WrittenOrRefusedAndTheProcessEndsAfterStop) {
    // Lives until the test ends, so a pipe's reader or a bound socket stays open during the whole
    // run.
    HeldFd held;
    const std::string path = GetParam().prepare(sandbox_.tmp() + "/ready", held);
    const std::string target = path + ".target";
    const std::optional<std::string> target_before = content_if_present(target);

    // Runs in the background because the test needs the process id before the process ends, to
    // compare it with the file's content.
    BackgroundProcess run =
        sandbox_.zev_background({"run", "--ready-file", path}, worktree_, sandbox_.tmp() + "/run");
    // Written: until the file holds the daemon's process id. Refused: until
    // the process has ended, or its server answers and can be stopped.
    const std::string expected = std::to_string(run.pid()) + "\n";
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    bool reached = false;
    // wait_for both paces the polling and notices an ended process. If the process ends first, the
    // loop stops with `reached` still false, which is acceptable for a refusal but fails a row
    // that expects the file to be written.
    while (!reached && std::chrono::steady_clock::now() < give_up &&
           !run.wait_for(std::chrono::milliseconds(10))) {
        reached = GetParam().refusal ? zev({"status"}).status == 0 : read_file(path) == expected;
    }
    if (!GetParam().refusal) {
        ASSERT_TRUE(reached) << read_file(path);
        EXPECT_EQ(zev({"status"}).status, 0);
    }
    // The result is not asserted, since a refusing `run` may have ended before this. It serves to
    // explain the failure if the process is still alive afterwards.
    ProcessResult stop = zev({"stop"});
    std::optional<ProcessResult> ended = run.wait_for(kPatience);
    ASSERT_TRUE(ended) << "the daemon did not end after stop: " << stop.err;

    if (GetParam().refusal) {
        EXPECT_EQ(ended->status, 1);
        EXPECT_TRUE(ended->err.starts_with(
            "Error: reporting filesystem monitor startup to the parent, path=\"" + path +
            "\", at "))
            << ended->err;
        EXPECT_NE(ended->err.find("Caused by:\n    " + *GetParam().refusal + ", at "),
                  std::string::npos)
            << ended->err;
    } else {
        EXPECT_EQ(ended->status, 0) << ended->err;
        EXPECT_EQ(ended->err, "");
        EXPECT_EQ(read_file(path), expected);
    }
    EXPECT_EQ(ended->out, "");
    EXPECT_FALSE(endpoint_exists());
    EXPECT_FALSE(fs::exists(endpoint_ + ".lock"));
    // Equal also when both are absent: the target must be neither changed nor created.
    EXPECT_EQ(content_if_present(target), target_before);
}

// create_symlink takes the target first and the link second. It does not need the target to exist,
// which the dangling case uses.
std::string link_to_target(const std::string& path) {
    fs::create_symlink(path + ".target", path);
    return path;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadyFileKinds,
    ::testing::Values(
        ReadyFileCase{"New", [](const std::string& path, HeldFd&) { return path; }, std::nullopt},
        ReadyFileCase{"ExistingRegularFile",
                      [](const std::string& path, HeldFd&) {
                          write_file(path, "an old ready file, longer than any process id\n");
                          return path;
                      },
                      std::nullopt},
        ReadyFileCase{"Link",
                      [](const std::string& path, HeldFd&) {
                          // Known content in the target makes a write through the link visible in
                          // the comparison at the end of the test.
                          write_file(path + ".target", "keep");
                          return link_to_target(path);
                      },
                      "Too many levels of symbolic links (os error 40)"},
        ReadyFileCase{"DanglingLink",
                      [](const std::string& path, HeldFd&) { return link_to_target(path); },
                      "Too many levels of symbolic links (os error 40)"},
        ReadyFileCase{"Directory",
                      [](const std::string& path, HeldFd&) {
                          fs::create_directory(path);
                          return path;
                      },
                      "Is a directory (os error 21)"},
        ReadyFileCase{"Fifo",
                      [](const std::string& path, HeldFd&) {
                          // With no reader, an ordinary blocking open for writing would wait here,
                          // so this row also shows that `run` does not hang on a pipe.
                          EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
                          return path;
                      },
                      "not a regular file"},
        ReadyFileCase{"FifoWithAReader",
                      [](const std::string& path, HeldFd& held) {
                          EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
                          // O_NONBLOCK lets this open return without a writer. With a reader
                          // present, opening the pipe for writing would succeed, so the refusal
                          // has to come from the file's type. O_CLOEXEC keeps the descriptor out
                          // of executed programs.
                          held = HeldFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
                          return path;
                      },
                      "not a regular file"},
        ReadyFileCase{"Socket",
                      [](const std::string& path, HeldFd& held) {
                          sockaddr_un address{};
                          address.sun_family = AF_UNIX;
                          // `copy` adds no terminator; the zeroed struct and the byte held back by
                          // `- 1` supply it.
                          path.copy(address.sun_path, sizeof(address.sun_path) - 1);
                          // Bound, not listening: the socket file is what counts.
                          held = HeldFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
                          EXPECT_EQ(::bind(held.get(), reinterpret_cast<sockaddr*>(&address),
                                           sizeof(address)),
                                    0);
                          return path;
                      },
                      "not a regular file"},
        ReadyFileCase{"Device",
                      [](const std::string&, HeldFd&) { return std::string("/dev/null"); },
                      "not a regular file"}),
    [](const auto& p) { return std::string(p.param.name); });

// One token length tried with one command, plus whether a daemon runs before it and should run
// after it.
struct TokenCase {
    const char* name;
    // The command before the token.
    std::vector<std::string> command;
    std::size_t length;
    bool daemon_before;
    bool daemon_after;
};

void PrintTo(const TokenCase& c, std::ostream* os) {
    *os << c.name;
}

class LongTokens : public Daemon, public ::testing::WithParamInterface<TokenCase> {};

// The daemon reads requests of at most 16,384 bytes. A longer token is
// refused before it is sent, naming the limit, and `hook` does not take the
// silence it would meet for a missing daemon.
TEST_P(LongTokens, AreAnsweredUpToTheDaemonsLimit) {
    if (GetParam().daemon_before) {
        ASSERT_EQ(zev({"start"}).status, 0);
    }
    std::vector<std::string> args = GetParam().command;
    // The token goes last, after the command and, for `hook`, the version. A run of "t" is no
    // token the daemon gave out, so an accepted one gets the trivial reply.
    args.push_back(std::string(GetParam().length, 't'));
    ProcessResult result = zev(args);
    // The limit itself is allowed: 16384 bytes are answered, 16385 are refused.
    if (GetParam().length <= 16384) {
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(matches(result.out, kTrivialReply)) << result.out.substr(0, 100);
    } else {
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(
            matches(result.err, "Error: request is longer than the filesystem monitor accepts, "
                                "actual=" +
                                    std::to_string(GetParam().length) +
                                    ", limit=16384, at src/ipc/client\\.cpp:[0-9]+\n"))
            << result.err;
    }
    // Shows two things: an overlong token does not bring down a running daemon, and a refused
    // `hook` does not start one.
    EXPECT_EQ(zev({"status"}).status, GetParam().daemon_after ? 0 : 1);
    EXPECT_TRUE(sandbox_.tmp_entries("zev-fsmonitor-start-").empty());
}

// The rows without a daemon tell the order of the checks. An overlong `query` reports the length
// and not a failed connection, and `hook` starts a daemon for 16384 bytes but none for 16385.
INSTANTIATE_TEST_SUITE_P(
    Table, LongTokens,
    ::testing::Values(TokenCase{"QueryAtTheLimit", {"query"}, 16384, true, true},
                      TokenCase{"QueryOverTheLimit", {"query"}, 16385, true, true},
                      TokenCase{"QueryOverTheLimitWithoutDaemon", {"query"}, 16385, false, false},
                      TokenCase{"HookAtTheLimit", {"hook", "2"}, 16384, true, true},
                      TokenCase{"HookOverTheLimit", {"hook", "2"}, 16385, true, true},
                      TokenCase{"HookAtTheLimitStartsADaemon", {"hook", "2"}, 16384, false, true},
                      TokenCase{"HookOverTheLimitStartsNone", {"hook", "2"}, 16385, false, false}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace zev::testing
