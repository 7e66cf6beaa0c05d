/*
 * Runs the filesystem monitor daemon on a real repository and checks it mostly through its
 * endpoint: start a server, take a token, change the tree, and compare the reply to a query with
 * that token. The registration tests instead build a Monitor without a worker and hand chosen
 * instants to tick(), so long waits pass in no time. Where the daemon is to end, the test joins
 * its handle and looks at the result and at what is left on disk. Mounts and a client of another
 * user need a child process, which reports back by its exit code.
 */
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "error/panic.hpp"
#include "ipc/connect.hpp"
#include "ipc/endpoint.hpp"
#include "notify/notifier.hpp"
#include "server/monitor.hpp"
#include "server/server.hpp"
#include "server/wake_signal.hpp"
#include "server_fixture.hpp"
#include "support/print_fields.hpp"
#include "support/trace_recorder.hpp"
#include "support/user_namespace.hpp"
#include "trace/context.hpp"
#include "trace/span.hpp"
#include "utils/thread.hpp"

namespace zev::server {
namespace {

using testing::parse_reply;
using testing::path_exists;
using testing::Reply;
using testing::ServerTest;
using testing::write_file;

// Compared with the joined error's whole one-line text. The same wording covers a worktree, a Git
// directory and an endpoint that went away, so the tests for these cases depend on it together.
constexpr const char* kRemoved =
    "repository root or filesystem monitor endpoint was removed or replaced";

// A query has to act as a barrier: a write that returned before the query was sent must be in its
// reply. As each round goes on from the last reply's token, the list must hold exactly one name; a
// late event would show up as a missing name in one round and a surplus one in the next.
TEST_F(ServerTest, WritesAreListedExactlyWithNoSleepBetween) {
    ServerHandle handle = start();
    EXPECT_EQ(handle.endpoint(), endpoint_);
    std::string token = fresh_token();
    for (int round = 0; round < 300; ++round) {
        // Seven names in turn: round 7 writes "f0" again, so later rounds change existing files
        // while the first seven create new ones.
        std::string name = "f" + std::to_string(round % 7);
        write_file(worktree_ + "/" + name, std::to_string(round));
        Reply reply = query(token);
        ASSERT_FALSE(reply.is_slash()) << "round " << round;
        ASSERT_EQ(reply.names(), std::set<std::string>{name}) << "round " << round;
        token = reply.token;
    }
}

TEST_F(ServerTest, AQuietTreeGivesAnEmptyList) {
    ServerHandle handle = start();
    std::string token = fresh_token();
    Reply first = query(token);
    EXPECT_TRUE(first.paths.empty());
    Reply again = query(first.token);
    EXPECT_TRUE(again.paths.empty());
    // With nothing logged in between, the token itself must stay the same, not only the list stay
    // empty.
    EXPECT_EQ(again.token, first.token);
}

TEST_F(ServerTest, ChangesInGitDirectoriesAreNotListedButSubdirectoriesAre) {
    ServerHandle handle = start();
    std::string token = fresh_token();
    write_file(git_dir_ + "/description", "changed");
    ASSERT_EQ(::mkdir((worktree_ + "/sub").c_str(), 0755), 0);
    // The file may be written before a watch on the new directory can exist, yet it has to be
    // listed. Either form of the directory, "sub" or "sub/", passes, since names() folds them.
    write_file(worktree_ + "/sub/inner");
    Reply reply = query(token);
    EXPECT_EQ(reply.names(), (std::set<std::string>{"sub", "sub/inner"}));
}

TEST_F(ServerTest, UnservableTokensGetSlash) {
    ServerHandle handle = start();
    std::string token = fresh_token();
    // Cuts the sequence off at the last colon: "zev:ab-1:0" becomes "zev:ab-1".
    std::string instance_and_epoch = token.substr(0, token.rfind(':'));
    // In turn: another instance, a sequence with a superfluous zero, a sequence far ahead of the
    // log, no token form at all, and a good token with a trailing newline. The replies must keep
    // the running instance and epoch, so a client with a bad token cannot cost other clients their
    // log.
    for (const std::string& bad :
         {std::string("zev:") + std::string(32, 'f') + "-1:0", instance_and_epoch + ":00",
          instance_and_epoch + ":99999", std::string("garbage"), token + "\n"}) {
        SCOPED_TRACE(bad);
        Reply reply = query(bad);
        EXPECT_TRUE(reply.is_slash());
        EXPECT_TRUE(reply.token.starts_with(instance_and_epoch + ":"));
    }
}

TEST_F(ServerTest, FlushStartsANewerEpoch) {
    ServerHandle handle = start();
    std::string token = fresh_token();
    Reply before = query(token);
    auto body = exchange(ipc::IpcRequest::flush());
    ASSERT_TRUE(body);
    Reply flushed = parse_reply(*body);
    EXPECT_TRUE(flushed.is_slash());
    EXPECT_GT(flushed.epoch(), before.epoch());
    // The old epoch's token is no longer served.
    EXPECT_TRUE(query(before.token).is_slash());
    // A flush keeps the coverage, so the token it hands out is served at once; after lost coverage
    // a client has to ask again until the watches are back.
    EXPECT_FALSE(query(flushed.token).is_slash());
}

TEST_F(ServerTest, LostCoverageGivesSlashAndRecovers) {
    // Made before the start, so that the daemon's first registration already covers it.
    ASSERT_EQ(::mkdir((worktree_ + "/sub").c_str(), 0755), 0);
    RunOptions options;
    options.retry_interval = std::chrono::milliseconds(50);
    ServerHandle handle = start(options);
    std::string token = fresh_token();
    // A deleted directory costs the watcher its coverage.
    ASSERT_EQ(::rmdir((worktree_ + "/sub").c_str()), 0);
    Reply lost = query(token);
    EXPECT_TRUE(lost.is_slash());
    // The token is wrapped in a Reply only to reach epoch(). The extra parentheses keep the macro
    // from splitting its arguments at the comma inside the braces.
    EXPECT_GT(lost.epoch(), (Reply{token, {}}.epoch()));
    // A later pass registers the watches again.
    Reply later = query(lost.token);
    auto give_up = utils::Clock::now() + std::chrono::seconds(10);
    while (later.is_slash() && utils::Clock::now() < give_up) {
        // Each query goes on from the newest token, because one from before the loss belongs to an
        // older epoch and would get "/" even after the recovery.
        later = query(later.token);
    }
    EXPECT_FALSE(later.is_slash());
    write_file(worktree_ + "/after");
    // An answer other than "/" could also come from a log that no longer hears anything; the new
    // file shows that the watches work again.
    EXPECT_EQ(query(later.token).names(), std::set<std::string>{"after"});
}

// Whoever removed the cookie directory may be deleting the whole repository:
// the running daemon never makes it again, answers every query with "/" and
// still stops when asked; the next daemon makes it at its own start.
TEST_F(ServerTest, ADeletedCookieDirectoryIsNeverMadeAgain) {
    RunOptions options;
    options.retry_interval = std::chrono::milliseconds(20);
    ServerHandle handle = start(options);
    std::string token = fresh_token();
    std::string cookies = git_dir_ + "/fsmonitor--daemon/cookies";
    ASSERT_EQ(std::system(("rm -rf '" + cookies + "'").c_str()), 0);
    // One second is fifty times the retry interval of 20 ms, so attempts to register fall due
    // while the loop keeps asking and looking for the directory.
    auto until = utils::Clock::now() + std::chrono::seconds(1);
    int queries = 0;
    while (utils::Clock::now() < until) {
        Reply reply = query(token);
        ASSERT_TRUE(reply.is_slash()) << "query " << queries;
        ASSERT_FALSE(path_exists(cookies)) << "query " << queries;
        token = reply.token;
        ++queries;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto quit = exchange(ipc::IpcRequest::quit());
    ASSERT_TRUE(quit) << quit.error().report();
    // A requested quit is a regular end: the join succeeds even though the daemon had lost its
    // coverage and could not get it back.
    auto result = std::move(handle).join();
    EXPECT_TRUE(result) << result.error().report();
    EXPECT_FALSE(path_exists(endpoint_));

    ServerHandle next = start();
    EXPECT_TRUE(path_exists(cookies));
    std::string fresh = fresh_token();
    write_file(worktree_ + "/after");
    EXPECT_EQ(query(fresh).names(), std::set<std::string>{"after"});
}

// A monitor of `git_dir` that has not registered yet: no worker runs, so a
// tick sees only what the test did.
Monitor unregistered_monitor(const std::string& worktree, const std::string& git_dir) {
    auto notifier = notify::Notifier::create({64, 65536});
    if (!notifier) {
        ADD_FAILURE() << notifier.error().report();
        // A Monitor has to be returned and none can be built without a notifier, and ADD_FAILURE
        // alone would let the function go on.
        std::abort();
    }
    MonitorSettings settings;
    settings.worktree = worktree;
    // The Git directory is watched as a root of its own beside the worktree, which matters where
    // it lies elsewhere.
    settings.extra_roots = {git_dir};
    settings.cookie_dir = git_dir + "/fsmonitor--daemon/cookies";
    settings.git_dir = git_dir;
    // Taken at this moment, so a test must call this helper before it changes the Git directory. A
    // later directory at the same path is told from this one by the identity.
    settings.git_dir_identity = directory_identity(git_dir);
    settings.common_dir = git_dir;
    return Monitor{MonitorState(std::move(settings), ChangeLog(std::string(32, 'a'))),
                   std::move(*notifier)};
}

void run(const std::string& command) {
    // An assertion that fails here returns from this helper only; the calling test goes on with
    // the failure recorded.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST_F(ServerTest, FailedRegistrationsBackOffUpToFiveMinutes) {
    Monitor monitor = unregistered_monitor(worktree_, git_dir_);
    MonitorState& state = monitor.state;
    // A file where the administrative directory belongs: every attempt fails.
    write_file(git_dir_ + "/fsmonitor--daemon");
    // The clock is read once and the later instants are computed from it, so the 915 seconds of
    // waits in the table below (5+10+20+40+80+160+300+300) take no real time.
    utils::Instant now = utils::Clock::now();
    state.lose_coverage_register_now(now);
    using std::chrono::seconds;
    // The wait doubles from 5 to 160 seconds; the next doubling would give 320, which is cut to
    // 300. The second 300 shows that the wait then stays there.
    for (seconds wait : {seconds(5), seconds(10), seconds(20), seconds(40), seconds(80),
                         seconds(160), seconds(300), seconds(300)}) {
        tick(monitor, now);
        ASSERT_TRUE(state.reregister_at().has_value());
        EXPECT_EQ(*state.reregister_at() - now, wait);
        EXPECT_FALSE(state.coverage_complete());
        // Not due yet: no attempt.
        tick(monitor, now + wait - seconds(1));
        EXPECT_EQ(*state.reregister_at() - now, wait);
        // Lands exactly on the due instant, so the next tick must make its attempt at that instant
        // and not only after it.
        now += wait;
    }
    ASSERT_EQ(::unlink((git_dir_ + "/fsmonitor--daemon").c_str()), 0);
    // The test has to make the cookie directory itself, since a registration does not create it;
    // with it in place the attempt that is now due succeeds.
    run("mkdir -p '" + git_dir_ + "/fsmonitor--daemon/cookies'");
    tick(monitor, now);
    EXPECT_TRUE(state.coverage_complete());
    EXPECT_FALSE(state.reregister_at().has_value());
    // The next failure waits the retry interval again.
    EXPECT_FALSE(state.retry_backoff().has_value());
}

// What a pass does once a registration is due, by what became of the Git
// directory since the daemon started.
enum class Registration { AtOnce, NeverMakesTheDirectory, NotARepository, RootRemoved };

struct GitDirChange {
    // Becomes the test's name suffix, so it has to be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    // Run in the Git directory; the cookie directory exists before.
    const char* command;
    Registration expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const GitDirChange& c, std::ostream* os) {
    *os << c.name;
}

class RegistrationAfter : public ServerTest, public ::testing::WithParamInterface<GitDirChange> {};

TEST_P(RegistrationAfter, GitDirectoryChange) {
    std::string admin = git_dir_ + "/fsmonitor--daemon";
    std::string cookies = admin + "/cookies";
    // No daemon starts up in this test, so the directories that a start would have made are made
    // here, before the monitor takes the Git directory's identity.
    run("mkdir -p '" + cookies + "'");
    Monitor monitor = unregistered_monitor(worktree_, git_dir_);
    MonitorState& state = monitor.state;
    run("cd '" + git_dir_ + "' && " + GetParam().command);
    // Recorded after the command and before the pass: some commands delete these directories
    // themselves, and the check below is that the pass changes nothing about them either way.
    const bool admin_before = path_exists(admin);
    const bool cookies_before = path_exists(cookies);
    utils::Instant now = utils::Clock::now();
    state.lose_coverage_register_now(now);
    // As the event loop's pass does it.
    auto pass = [&](utils::Instant at) {
        // The tick comes first, so a due registration meets the changed Git directory before
        // look_at_repository has judged it. It must itself hold back or fail without making
        // anything.
        tick(monitor, at);
        look_at_repository(state, at);
    };
    pass(now);
    // Nothing is ever made in the Git directory after startup.
    EXPECT_EQ(path_exists(admin), admin_before);
    EXPECT_EQ(path_exists(cookies), cookies_before);
    switch (GetParam().expected) {
    case Registration::AtOnce:
        EXPECT_TRUE(state.coverage_complete());
        EXPECT_FALSE(state.reregister_at().has_value());
        break;
    case Registration::NeverMakesTheDirectory: {
        EXPECT_FALSE(state.coverage_complete());
        utils::Instant retry = now + state.settings().retry_interval;
        // The attempt was made and failed, which puts the next one a whole retry interval later.
        EXPECT_EQ(state.reregister_at(), retry);
        // The next pass does not wait for that retry. Without coverage the watcher reports
        // nothing, so the loop has to look at the repository by itself in between.
        EXPECT_EQ(next_pass_at(state, now), now + kDeafLookInterval);
        pass(retry);
        EXPECT_FALSE(path_exists(cookies));
        EXPECT_FALSE(state.coverage_complete());
        // A missing cookie directory alone is no removal: the repository still stands, so the
        // daemon goes on, answering "/", even after a further failed attempt.
        EXPECT_FALSE(state.root_removed());
        break;
    }
    case Registration::NotARepository: {
        // No registration meanwhile, and the grace's end is the next pass.
        EXPECT_EQ(state.not_a_repository_since(), now);
        EXPECT_FALSE(state.coverage_complete());
        // Still due at the instant it was asked for. The attempt was held back and not counted as
        // a failure, so no back-off pushed it out; compare the case above, where it moved by the
        // retry interval.
        EXPECT_EQ(state.reregister_at(), now);
        EXPECT_EQ(next_pass_at(state, now), now + kDeafLookInterval);
        // Seen from one look interval later, the grace's end comes before another full interval
        // would be over. The earlier instant wins, so the verdict is not put off to the following
        // look.
        EXPECT_EQ(next_pass_at(state, now + kDeafLookInterval), now + kNotARepositoryGrace);
        EXPECT_FALSE(state.root_removed());
        // The end of the grace belongs to it: a pass at exactly that instant already counts the
        // repository as removed, while the pass at the start did not.
        pass(now + kNotARepositoryGrace);
        EXPECT_TRUE(state.root_removed());
        EXPECT_EQ(path_exists(admin), admin_before);
        break;
    }
    case Registration::RootRemoved:
        // No grace here: once the directory is gone, or another one stands at its path, the first
        // pass decides.
        EXPECT_TRUE(state.root_removed());
        EXPECT_FALSE(path_exists(admin));
        break;
    }
}

// Each command starts in the Git directory, so "cd .." leads to the worktree.
// "HeadAndAdministrativeDirectoryDeleted" shows that a broken repository outweighs a missing
// cookie directory and gets the grace, not a retry. In "Replaced" a complete repository stands at
// the old path again, so its contents look right and only the identity taken at the start gives it
// away.
INSTANTIATE_TEST_SUITE_P(
    Table, RegistrationAfter,
    ::testing::Values(GitDirChange{"Nothing", "true", Registration::AtOnce},
                      GitDirChange{"CookieDirectoryDeleted", "rm -r fsmonitor--daemon/cookies",
                                   Registration::NeverMakesTheDirectory},
                      GitDirChange{"AdministrativeDirectoryDeleted", "rm -r fsmonitor--daemon",
                                   Registration::NeverMakesTheDirectory},
                      GitDirChange{"HeadDeleted", "rm HEAD", Registration::NotARepository},
                      GitDirChange{"HeadAndAdministrativeDirectoryDeleted",
                                   "rm -r fsmonitor--daemon HEAD", Registration::NotARepository},
                      GitDirChange{"ObjectsDeleted", "rm -r objects", Registration::NotARepository},
                      GitDirChange{"RefsReplacedByAFile", "rm -r refs && touch refs",
                                   Registration::NotARepository},
                      GitDirChange{"Deleted", "cd .. && rm -r .git", Registration::RootRemoved},
                      GitDirChange{"Replaced",
                                   "cd .. && mv .git old.git && git init -q . >/dev/null",
                                   Registration::RootRemoved}),
    [](const auto& p) { return std::string(p.param.name); });

// Waits, far longer than the daemon needs but well short of its longest
// sleep, for the server to end on the removal of its repository or endpoint.
void expect_ended_on_removal(ServerHandle handle) {
    auto give_up = utils::Clock::now() + std::chrono::seconds(20);
    // Polling comes before the join because a join would block for as long as the daemon lives.
    // This way a daemon that goes on running fails the assertion after 20 seconds.
    while (!handle.is_finished() && utils::Clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(handle.is_finished());
    auto result = std::move(handle).join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().one_line(), kRemoved);
}

// Deletes `git_dir` as `rm -rf` does when it meets the daemon's directory
// first and the rest of the Git directory a moment later: the directory must
// not be back when `rm` removes the Git directory itself.
void remove_daemon_directory_first(const std::string& git_dir) {
    std::filesystem::remove_all(git_dir + "/fsmonitor--daemon");
    // Far more than a daemon takes to react.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const auto& entry : std::filesystem::directory_iterator(git_dir)) {
        // Left alone on purpose: a daemon directory that came back stays where it is and makes the
        // removal below fail.
        if (entry.path().filename() != "fsmonitor--daemon") {
            std::filesystem::remove_all(entry.path());
        }
    }
    std::error_code error;
    // This removes a single empty directory and is not recursive, so anything made again inside is
    // reported as a directory that is not empty.
    EXPECT_TRUE(std::filesystem::remove(git_dir, error)) << error.message();
}

// The daemon's repository deleted whole while the daemon runs: nothing may be
// made again behind the deletion, and the daemon must end. The first round
// pauses after the daemon's directory; the others use `rm -rf`, where the
// order in which `rm` meets the entries decides the race.
class RepositoryRemoval : public ServerTest, public ::testing::WithParamInterface<bool> {
  protected:
    // The tests delete `top`, while the daemon is told only the other two paths. In the plain
    // layout the worktree is `top` itself; with a submodule both lie deeper inside it.
    struct Layout {
        std::string top;
        std::string worktree;
        std::string git_dir;
    };

    // A repository with one commit under `base`; with a submodule, the
    // layout is the submodule's, whose Git directory lies outside its worktree.
    Layout make_repository(const std::string& base) {
        // The identity goes on the command line, so the commits work on a machine with no Git user
        // configured.
        const std::string git = "git -c user.name=t -c user.email=t@example.com ";
        Layout layout{base + "/top", base + "/top", base + "/top/.git"};
        // The reference stays good below, since the submodule branch reassigns only the other two
        // fields.
        const std::string& top = layout.top;
        run(git + "init -q '" + top + "' && cd '" + top + "' && echo x >x && " + git + "add x && " +
            git + "commit -qm x");
        if (GetParam()) {
            // The origin needs a commit, even an empty one, for the submodule to have something to
            // check out.
            run(git + "init -q '" + base + "/origin' && cd '" + base + "/origin' && " + git +
                "commit -q --allow-empty -m o");
            // Git refuses the file transport for submodules by default, hence the protocol
            // setting. "../origin" is resolved against the top repository, which gives the origin
            // made just above.
            run("cd '" + top + "' && " + git +
                "-c protocol.file.allow=always submodule add -q ../origin sub >/dev/null 2>&1");
            layout.worktree = top + "/sub";
            layout.git_dir = top + "/.git/modules/sub";
        }
        // Points the fixture's query() at this repository, so this function has to run before
        // serve() and before any query.
        endpoint_ = layout.git_dir + "/fsmonitor--daemon.ipc";
        return layout;
    }

    ServerHandle serve(const Layout& layout) {
        // Registrations after the watches are lost come soon, while `rm` runs.
        RunOptions options;
        options.retry_interval = std::chrono::milliseconds(100);
        return start_server(ServerSettings{layout.worktree, layout.git_dir, layout.git_dir,
                                           endpoint_, false, false, std::nullopt},
                            options)
            .value();
    }
};

TEST_P(RepositoryRemoval, LeavesNothingAndEndsTheDaemon) {
    // Each round gets a directory of its own. Round 0 forces the order that is hardest to meet by
    // chance; the other three leave it to `rm`, so repeating them gives the race several chances
    // to show.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        Layout layout = make_repository(root_ + "/round" + std::to_string(round));
        ServerHandle handle = serve(layout);
        // An answer before the deletion begins proves that the daemon is up and serving, so the
        // race is against a running loop and not against its start.
        EXPECT_FALSE(query("").token.empty());

        if (round == 0) {
            remove_daemon_directory_first(layout.git_dir);
        }
        // run() also checks the exit status: had the daemon put something back into a directory
        // that `rm` was just emptying, `rm` would fail there.
        run("rm -rf '" + layout.top + "'");
        EXPECT_FALSE(path_exists(layout.top));
        expect_ended_on_removal(std::move(handle));
    }
}

// A deletion that takes the daemon's directory first and then spends a long
// time on entries the daemon does not watch (a large object directory, where
// the Git directory lies outside the worktree) must not meet a new cookie
// directory, also while a client keeps asking; taking HEAD then ends the
// daemon without the rest of the Git directory going.
TEST_P(RepositoryRemoval, SlowTailAfterTheDaemonDirectoryMakesNothingAgain) {
    Layout layout = make_repository(root_);
    std::string objects = layout.git_dir + "/objects/zz";
    ASSERT_TRUE(std::filesystem::create_directories(objects));
    constexpr int kFiles = 3000;
    // Made before the server starts, so that the loop further down only deletes and the files'
    // creation cannot be mixed up with what the daemon reacts to.
    for (int i = 0; i < kFiles; ++i) {
        write_file(objects + "/" + std::to_string(i));
    }
    ServerHandle handle = serve(layout);
    EXPECT_FALSE(query("").token.empty());

    std::string admin = layout.git_dir + "/fsmonitor--daemon";
    std::filesystem::remove_all(admin);
    // About 1.5 s in all, far longer than the daemon takes to react.
    for (int i = 0; i < kFiles; ++i) {
        std::filesystem::remove(objects + "/" + std::to_string(i));
        // True at i = 99, 199 and so on up to 2999, which makes 30 pauses of 50 ms, each followed
        // by a query.
        if (i % 100 == 99) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // An empty token gets "/" in any case, as fresh_token() relies on. The query matters
            // here because a client's request must not lead the daemon to make its directory
            // again.
            EXPECT_TRUE(query("").is_slash());
        }
        ASSERT_FALSE(path_exists(admin)) << "after " << i + 1 << " files";
    }
    std::filesystem::remove(layout.git_dir + "/HEAD");
    expect_ended_on_removal(std::move(handle));
    // The endpoint lies beside the deleted directory and not inside it, and the Git directory
    // still exists, so only the daemon itself can have removed the socket.
    EXPECT_FALSE(path_exists(endpoint_));
    EXPECT_FALSE(path_exists(admin));
    run("rm -rf '" + layout.top + "'");
}

INSTANTIATE_TEST_SUITE_P(Layouts, RepositoryRemoval, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "Submodule" : "Plain"; });

// An exception that unwinds the server thread, not only a failed invariant,
// is that thread's panic: the endpoint goes with the unwinding, the join
// reports it, and nothing calls std::terminate.
TEST_F(ServerTest, AnExceptionOnTheServerThreadIsItsPanic) {
    auto wake = WakeSignal::create();
    ASSERT_TRUE(wake);
    auto outcome = std::make_shared<ServerOutcome>();
    ::testing::internal::CaptureStderr();
    auto thread = utils::NamedThread::spawn("zev-fsmonitor", [endpoint = endpoint_] {
        // The endpoint is owned by a local of the thread's function. Its destructor runs while the
        // exception unwinds, which is what the two checks for the socket and the lock rest on.
        auto bound = ipc::acquire_endpoint(endpoint);
        if (bound) {
            throw std::bad_alloc();
        }
    });
    ASSERT_TRUE(thread);
    // Assembled by hand from the parts a handle needs, so that join() can be tested on a thread
    // that runs something other than the server.
    ServerHandle handle(endpoint_, std::make_shared<std::atomic<bool>>(false), *wake,
                        std::move(*thread), outcome);
    // The join has to come before the captured text is fetched: the thread writes its panic line
    // as it ends, and an earlier fetch could miss it.
    auto joined = std::move(handle).join();
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(joined);
    EXPECT_EQ(joined.error().one_line(), "filesystem monitor thread panicked");
    EXPECT_EQ(err, "thread 'zev-fsmonitor' panicked: std::bad_alloc\n");
    EXPECT_FALSE(path_exists(endpoint_));
    EXPECT_FALSE(path_exists(endpoint_ + ".lock"));
}

// Runs `body` in a child inside a user and mount namespace of its own, where
// it may mount: the caller's ids map to root and mounts do not propagate.
// `kNoNamespace` when the namespaces cannot be made.
int in_mount_namespace(const std::function<int()>& body) {
    // Read before the namespace exists. Inside it, until the maps are written, these calls would
    // give the kernel's overflow id and not the caller's.
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    return zev::testing::in_user_namespace(
        [&] {
            auto write = [](const char* path, const std::string& text) {
                std::ofstream out(path);
                out << text;
                // The kernel judges a map when the write reaches it. Without the flush the text
                // would still sit in the stream's buffer and a refusal would go unseen.
                out.flush();
                return static_cast<bool>(out);
            };
            // The order is the kernel's rule: an unprivileged process may write gid_map only after
            // setgroups has been denied. For uid 1000 the uid line is "0 1000 1", that is, id 0
            // inside stands for 1000 outside, for a range of one id.
            if (!write("/proc/self/setgroups", "deny") ||
                !write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
                !write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n") ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                return zev::testing::kNoNamespace;
            }
            return body();
        },
        CLONE_NEWUSER | CLONE_NEWNS);
}

// A query outside GoogleTest's assertions, for a forked child.
std::optional<Reply> child_query(const std::string& endpoint, const std::string& token) {
    auto body = ipc::ipc_exchange(endpoint, ipc::IpcRequest::query(token));
    if (!body) {
        return std::nullopt;
    }
    return parse_reply(*body);
}

TEST_F(ServerTest, AMountAddedInsideTheTreeIsCoveredAfterSlash) {
    std::string mount_point = worktree_ + "/mnt";
    ASSERT_EQ(::mkdir(mount_point.c_str(), 0755), 0);
    // The server has to start inside the child, because only there is the mount visible. The
    // numbers 10 to 14 name the step that failed, as the child's exit code is what the parent gets
    // to see.
    int outcome = in_mount_namespace([&] {
        auto handle = start_server(settings(), RunOptions{});
        if (!handle) {
            return 10;
        }
        auto reply = child_query(endpoint_, "");
        write_file(worktree_ + "/before");
        // A failed query leaves an empty optional, which is passed along here and caught by the
        // check below, so no token is read from a missing reply.
        reply = reply ? child_query(endpoint_, reply->token) : std::nullopt;
        if (!reply || reply->names() != std::set<std::string>{"before"}) {
            return 11;
        }
        // The mount hides the directory that is being watched. The daemon cannot vouch for what
        // happens beneath until it has registered again, so the next reply must be "/".
        if (::mount("zev-test", mount_point.c_str(), "tmpfs", 0, nullptr) != 0) {
            return zev::testing::kNoNamespace;
        }
        reply = child_query(endpoint_, reply->token);
        if (!reply || !reply->is_slash()) {
            return 12;
        }
        // The server runs with default options here, so this allows a generous minute for the new
        // registration instead of shortening the retry interval as other tests do.
        auto give_up = utils::Clock::now() + std::chrono::seconds(60);
        while (reply && reply->is_slash() && utils::Clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            reply = child_query(endpoint_, reply->token);
        }
        if (!reply || reply->is_slash()) {
            return 13;
        }
        write_file(mount_point + "/inside");
        reply = child_query(endpoint_, reply->token);
        // Only membership is asked for, since the reply may list other names as well. What counts
        // is that a file on the mounted filesystem is reported under its path in the worktree.
        if (!reply || !reply->names().contains("mnt/inside")) {
            return 14;
        }
        std::move(*handle).shutdown();
        return 0;
    });
    // A machine that forbids such namespaces says nothing about the daemon, so this outcome skips
    // the test and does not fail it.
    if (outcome == zev::testing::kNoNamespace) {
        GTEST_SKIP() << "no user and mount namespace to mount in";
    }
    EXPECT_EQ(outcome, 0);
}

TEST_F(ServerTest, AnUncertifiedMountInsideTheTreeGivesSlash) {
    std::string mount_point = worktree_ + "/pts";
    ASSERT_EQ(::mkdir(mount_point.c_str(), 0755), 0);
    int outcome = in_mount_namespace([&] {
        // A filesystem type whose changes inotify is not trusted to see.
        if (::mount("devpts", mount_point.c_str(), "devpts", 0, "newinstance") != 0) {
            return zev::testing::kNoNamespace;
        }
        // The mount is there before the start, so this covers the first registration, while the
        // tmpfs test covers a mount that appears later.
        auto handle = start_server(settings(), RunOptions{});
        if (!handle) {
            return 10;
        }
        auto reply = child_query(endpoint_, "");
        // Each round goes on from the newest token and changes a file outside the mount. The
        // answer must still be "/", because one part of the tree that cannot be watched makes any
        // list incomplete.
        for (int round = 0; round < 3; ++round) {
            write_file(worktree_ + "/f" + std::to_string(round));
            reply = reply ? child_query(endpoint_, reply->token) : std::nullopt;
            if (!reply || !reply->is_slash()) {
                return 11;
            }
        }
        std::move(*handle).shutdown();
        return 0;
    });
    if (outcome == zev::testing::kNoNamespace) {
        GTEST_SKIP() << "no user and mount namespace to mount devpts in";
    }
    EXPECT_EQ(outcome, 0);
}

TEST_F(ServerTest, QuitAnswersEmptyAndRemovesTheEndpoint) {
    ServerHandle handle = start();
    auto body = exchange(ipc::IpcRequest::quit());
    ASSERT_TRUE(body);
    // Not even a token comes back: the body is empty, unlike the answer to a query or a flush.
    EXPECT_EQ(*body, "");
    auto result = std::move(handle).join();
    EXPECT_TRUE(result) << result.error().report();
    EXPECT_FALSE(path_exists(endpoint_));
}

TEST_F(ServerTest, ShutdownEndsAWaitingLoop) {
    ServerHandle handle = start();
    // No request is sent and no file changes, so the loop is asleep and the shutdown has to wake
    // it. The endpoint must be gone by the time the call returns.
    std::move(handle).shutdown();
    EXPECT_FALSE(path_exists(endpoint_));
}

// What the recorder saw, as "<enter|exit> <span> on <thread name>".
std::vector<std::string> steps_by_thread(const zev::testing::TraceRecorder& recorder) {
    std::vector<std::string> seen;
    std::vector<zev::testing::TraceRecorder::SpanInfo> spans = recorder.spans();
    for (const auto& step : recorder.steps()) {
        // Step ids count from one, so id 1 is the span at index 0. An id of zero or one past the
        // end makes at() throw and does not read a wrong entry.
        seen.push_back((step.enter ? "enter " : "exit ") + spans.at(step.id - 1).name + " on " +
                       step.thread_name);
    }
    return seen;
}

TEST_F(ServerTest, TheServerThreadServesInsideTheStartersSpan) {
    zev::testing::RecordingScope scope;
    {
        trace::Span run("run()", "zev::test");
        ServerHandle handle = start();
        EXPECT_FALSE(query(fresh_token()).is_slash());
        // Shut down inside the block, so the server thread has left the span before the starter
        // does. The expected order of the two exits depends on this.
        std::move(handle).shutdown();
    }
    auto steps = scope.recorder->steps();
    // Exactly two enters and two exits: the start, the queries and the shutdown must record no
    // further spans.
    ASSERT_EQ(steps.size(), 4u);
    const std::string& main_thread = steps[0].thread_name;
    EXPECT_EQ(
        steps_by_thread(*scope.recorder),
        (std::vector<std::string>{"enter run() on " + main_thread, "enter run() on zev-fsmonitor",
                                  "exit run() on zev-fsmonitor", "exit run() on " + main_thread}));
    EXPECT_EQ(steps[0].thread, std::this_thread::get_id());
    EXPECT_NE(steps[1].thread, steps[0].thread);
    EXPECT_EQ(steps[2].thread, steps[1].thread);
}

TEST_F(ServerTest, AServerThatFailsToStartStillLeavesTheSpan) {
    zev::testing::RecordingScope scope;
    {
        trace::Span run("run()", "zev::test");
        ServerSettings relative = settings();
        // A relative path is refused, but only on the server thread, which is why that thread
        // appears in the expected steps although no server came up.
        relative.worktree = "repo";
        auto handle = start_server(relative, RunOptions{});
        ASSERT_FALSE(handle);
        // The failed start must leave the caller's own context as it was, with the outer span
        // still current.
        EXPECT_EQ(trace::current_context().span, run.id());
    }
    auto steps = scope.recorder->steps();
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps_by_thread(*scope.recorder),
              (std::vector<std::string>{
                  "enter run() on " + steps[0].thread_name, "enter run() on zev-fsmonitor",
                  "exit run() on zev-fsmonitor", "exit run() on " + steps[0].thread_name}));
}

TEST_F(ServerTest, RequestsWithNulGetNoAnswer) {
    ServerHandle handle = start();
    std::string token = fresh_token();
    // The string is built with a count because a "\0" literal would be read as an empty C string
    // and append nothing.
    auto body = exchange(ipc::IpcRequest::query(token + std::string(1, '\0')));
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().one_line(), "filesystem monitor closed without a response");
    // Only the one connection is closed; the token from before is still served.
    EXPECT_FALSE(query(token).is_slash());
}

TEST_F(ServerTest, ASecondServerSeesTheLiveOne) {
    ServerHandle handle = start();
    auto second = start_server(settings(), RunOptions{});
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().one_line(), "acquiring the native IPC endpoint, path=\"" + endpoint_ +
                                             "\": a daemon already owns the IPC endpoint");
    // The second server took the lock to find out that the endpoint is in use. It must give that
    // back and yet leave the first server's socket alone, which the query after this shows.
    EXPECT_FALSE(path_exists(endpoint_ + ".lock"));
    EXPECT_FALSE(query("").token.empty());
}

TEST_F(ServerTest, AStaleSocketIsReplaced) {
    {
        // Leaving the block closes the listening socket but keeps its file, which is the state a
        // killed daemon leaves behind. As nobody answers there, the next start may take the path
        // over.
        auto stale = ipc::bind_endpoint(endpoint_);
        ASSERT_TRUE(stale);
    }
    ASSERT_TRUE(path_exists(endpoint_));
    ServerHandle handle = start();
    EXPECT_FALSE(query("").token.empty());
}

TEST_F(ServerTest, ALongEndpointBindsThroughAPrivateDirectory) {
    std::string dir = root_ + "/" + std::string(70, 'e');
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    // Given through a symbolic link: the handle names the canonical directory.
    std::string link = root_ + "/" + std::string(60, 'l');
    ASSERT_EQ(::symlink(dir.c_str(), link.c_str()), 0);
    endpoint_ = link + "/" + std::string(20, 's') + ".ipc";
    // A Unix socket address holds 108 bytes on Linux. The directory's own name is 70 characters
    // and the link's 60, so when the path through the link has 100, the canonical one has 110 and
    // cannot be bound directly.
    ASSERT_GE(endpoint_.size(), 100u);
    // A snapshot taken first, so entries that other processes keep under the same prefix are not
    // blamed on this server.
    auto before = zev::testing::tmp_entries("zev-fsm-");
    ServerHandle handle = start();
    std::string canonical = dir + "/" + std::string(20, 's') + ".ipc";
    EXPECT_EQ(handle.endpoint(), canonical);
    EXPECT_TRUE(path_exists(canonical));
    EXPECT_FALSE(query("").token.empty());
    // Checked while the server still runs: the private directory is only a step in binding and
    // must be gone once the start has returned.
    EXPECT_EQ(zev::testing::entries_left_behind(before, "zev-fsm-"), std::vector<std::string>{});
    std::move(handle).shutdown();
    EXPECT_FALSE(path_exists(canonical));
}

TEST_F(ServerTest, AReplacedEndpointEndsTheDaemonAndStays) {
    ServerHandle handle = start();
    ASSERT_EQ(::unlink(endpoint_.c_str()), 0);
    // An ordinary file now stands at the path. The daemon must see that this is not its socket,
    // end with an error, and leave the file where it is.
    write_file(endpoint_, "not ours");
    // Any change wakes the loop, whose next pass notices.
    write_file(worktree_ + "/wake");
    auto result = std::move(handle).join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().one_line(), kRemoved);
    EXPECT_TRUE(path_exists(endpoint_));
}

TEST_F(ServerTest, RemovingTheWorktreeEndsTheDaemon) {
    // Placed outside the worktree, so that the `rm` below cannot take it and its absence at the
    // end is the daemon's own cleaning up. The Git directory still lies inside and goes with the
    // worktree.
    endpoint_ = root_ + "/outside.ipc";
    RunOptions options;
    options.retry_interval = std::chrono::milliseconds(100);
    ServerHandle handle = start(options);
    ASSERT_EQ(std::system(("rm -rf '" + worktree_ + "'").c_str()), 0);
    auto result = std::move(handle).join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().one_line(), kRemoved);
    EXPECT_FALSE(path_exists(endpoint_));
}

TEST_F(ServerTest, TheIdleTimeoutEndsTheDaemon) {
    RunOptions options;
    options.idle_timeout = std::chrono::milliseconds(300);
    ServerHandle handle = start(options);
    EXPECT_FALSE(query("").token.empty());
    auto result = std::move(handle).join();
    // Running out of idle time is a regular end like a quit, so the join reports success.
    EXPECT_TRUE(result) << result.error().report();
    EXPECT_FALSE(path_exists(endpoint_));
}

TEST_F(ServerTest, MarkersOfACrashedDaemonAreRemoved) {
    std::string cookies = git_dir_ + "/fsmonitor--daemon/cookies";
    ASSERT_EQ(std::system(("mkdir -p '" + cookies + "'").c_str()), 0);
    // The two files differ by name: the start clears the leftover marker of an earlier run but
    // must not touch a file it does not recognize.
    write_file(cookies + "/.zev-notify-sync-AbC123", "");
    write_file(cookies + "/unrelated", "");
    ServerHandle handle = start();
    EXPECT_FALSE(path_exists(cookies + "/.zev-notify-sync-AbC123"));
    EXPECT_TRUE(path_exists(cookies + "/unrelated"));
}

TEST_F(ServerTest, AGitDirectoryElsewhereNeedsNoDotGit) {
    // Has to come before start(), which reads the new Git directory and endpoint from the members.
    move_git_dir_elsewhere();
    ServerHandle handle = start();
    std::string token = fresh_token();
    write_file(worktree_ + "/a");
    EXPECT_EQ(query(token).names(), std::set<std::string>{"a"});
}

// No change in the worktree need follow: the Git directory's own entries
// are watched even where it lies outside the worktree.
TEST_F(ServerTest, RemovingTheEndpointOfAGitDirectoryElsewhereEndsTheDaemon) {
    move_git_dir_elsewhere();
    ServerHandle handle = start();
    EXPECT_FALSE(query("").token.empty());
    ASSERT_EQ(::unlink(endpoint_.c_str()), 0);
    expect_ended_on_removal(std::move(handle));
}

// A deleted directory costs the watcher its coverage, and it reports nothing
// more until it is registered again, long after here: the loop must look.
TEST_F(ServerTest, RemovingTheEndpointWhileCoverageIsLostEndsTheDaemon) {
    ASSERT_EQ(::mkdir((worktree_ + "/sub").c_str(), 0755), 0);
    RunOptions options;
    // Longer than the 20 seconds that expect_ended_on_removal allows, so a new registration cannot
    // be what notices the missing endpoint.
    options.retry_interval = std::chrono::seconds(60);
    ServerHandle handle = start(options);
    std::string token = fresh_token();
    ASSERT_EQ(::rmdir((worktree_ + "/sub").c_str()), 0);
    // The "/" confirms that the coverage is already lost. Without this query the unlink might
    // still be reported by a working watch, and the test would show nothing.
    EXPECT_TRUE(query(token).is_slash());
    ASSERT_EQ(::unlink(endpoint_.c_str()), 0);
    expect_ended_on_removal(std::move(handle));
}

// Bad clients: the daemon drops that one connection and goes on serving.

utils::OwnedFd raw_connect(const std::string& endpoint) {
    auto stream = ipc::connect_endpoint(endpoint);
    EXPECT_TRUE(stream);
    // The stream closes its descriptor at the end of this function; the duplicate keeps the
    // connection open for the caller.
    return utils::OwnedFd(::dup(stream->fd()));
}

// Waits (up to the connection deadline and a little) until the daemon hangs up.
std::string read_until_closed(int fd) {
    std::string seen;
    pollfd entry{fd, POLLIN, 0};
    char buffer[4096];
    // Ten seconds without any event count as a connection kept open. The time starts afresh with
    // each poll, so it limits the silence and not the whole wait.
    while (::poll(&entry, 1, 10000) > 0) {
        ssize_t n = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n == 0) {
            return seen;
        }
        // Nothing to read after all means polling again. Any other error, such as a reset, counts
        // as the daemon having hung up.
        if (n < 0) {
            if (errno == EAGAIN) {
                continue;
            }
            return seen;
        }
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    ADD_FAILURE() << "the daemon kept the connection open";
    return seen;
}

TEST_F(ServerTest, OversizedAndMalformedRequestsAreDropped) {
    ServerHandle handle = start();
    std::string token = fresh_token();
    // The four-character entries are bare packet headers. Git's packet format gives the length as
    // four hex digits and counts those digits in: "zzzz" is no number, "0003" and "0001" are too
    // short to cover their own header, and "fff1" is 65521, one more than the format's longest
    // packet of 65520.
    std::vector<std::string> requests = {
        "4004" + std::string(16380, 'a') + "0005b0000", // 16,385 bytes
        "zzzz",
        "0003",
        "0001",
        "fff1",
    };
    for (const std::string& request : requests) {
        SCOPED_TRACE(request.substr(0, 8));
        utils::OwnedFd fd = raw_connect(endpoint_);
        // MSG_NOSIGNAL turns a connection that the daemon has already closed into an error return;
        // otherwise SIGPIPE would end the whole test process.
        ASSERT_EQ(::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        EXPECT_EQ(read_until_closed(fd.get()), "");
    }
    // Exactly the limit is still a request (a query with a long bad token).
    auto body = exchange(ipc::IpcRequest::query(std::string(16384, 't')));
    ASSERT_TRUE(body);
    EXPECT_TRUE(parse_reply(*body).is_slash());
    EXPECT_FALSE(query(token).is_slash());
}

TEST_F(ServerTest, ASilentClientIsDroppedAtItsDeadline) {
    ServerHandle handle = start();
    std::string token = fresh_token();
    utils::OwnedFd fd = raw_connect(endpoint_);
    // Nothing is sent at all. The daemon's own deadline has to run out within the ten seconds that
    // read_until_closed waits, and it must close without a word.
    EXPECT_EQ(read_until_closed(fd.get()), "");
    EXPECT_FALSE(query(token).is_slash());
}

TEST_F(ServerTest, LargeRepliesSpanSeveralPacketsAndAGoneClientHurtsNobody) {
    // A loaded machine can take longer than the default second to absorb the
    // burst below; a fence that gives up answers "/" (rightly), which says
    // nothing about how a long list is framed.
    RunOptions options;
    options.fence_timeout = std::chrono::seconds(60);
    ServerHandle handle = start(options);
    std::string token = fresh_token();
    std::set<std::string> names;
    for (int i = 0; i < 600; ++i) {
        // Each name has 121 to 123 characters; 600 of them with their NUL bytes come to 74,290
        // bytes, more than one packet can carry.
        std::string name = std::to_string(i) + std::string(120, 'n');
        write_file(worktree_ + "/" + name);
        names.insert(name);
    }
    // A client that asks and leaves before the reply.
    {
        utils::OwnedFd fd = raw_connect(endpoint_);
        // A lone flush packet, that is, a finished but empty request. The descriptor closes at the
        // end of the block, whether or not an answer is on its way.
        std::string request = "0000";
        ASSERT_EQ(::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL), 4);
    }
    // Until the burst is absorbed a client may give up waiting (its own
    // deadline is a few seconds); the daemon's fence goes on regardless. A
    // probe with no token leaves the log alone, and the probe that is answered
    // shows that the daemon has caught up: its epoch is still the token's.
    std::optional<Reply> probe;
    auto give_up = utils::Clock::now() + std::chrono::seconds(60);
    // Also stops when the daemon has ended, so that a crash fails the assertion below at once and
    // not after a minute of refused connections.
    while (!probe && !handle.is_finished() && utils::Clock::now() < give_up) {
        auto answer = exchange(ipc::IpcRequest::query(""));
        if (answer) {
            probe = parse_reply(*answer);
        }
    }
    ASSERT_TRUE(probe);
    // Checked before the list: had the burst made the daemon give up its log, the epoch would be
    // newer and the query below would rightly get "/". The message then names the cause.
    ASSERT_EQ(probe->epoch(), (Reply{token, {}}.epoch())) << "the burst cost the log";
    auto body = exchange(ipc::IpcRequest::query(token));
    ASSERT_TRUE(body);
    // 65516 is the most one packet can carry, 65520 less its four-digit header, so a longer body
    // must have come in several.
    EXPECT_GT(body->size(), 65516u);
    Reply reply = parse_reply(*body);
    EXPECT_EQ(reply.names(), names);
}

TEST_F(ServerTest, SeveralClientsAtOnce) {
    ServerHandle handle = start();
    std::string token = fresh_token();
    std::atomic<int> failures{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c) {
        // `c` is captured by value because the loop changes it while the threads run. The token is
        // shared, but they only read it.
        clients.emplace_back([&, c] {
            for (int i = 0; i < 25; ++i) {
                write_file(worktree_ + "/c" + std::to_string(c));
                auto body = ipc::ipc_exchange(endpoint_, ipc::IpcRequest::query(token));
                if (!body || parse_reply(*body).token.empty()) {
                    // The threads only count; the assertion on the sum comes after they have been
                    // joined.
                    ++failures;
                }
            }
        });
    }
    for (auto& t : clients) {
        t.join();
    }
    EXPECT_EQ(failures.load(), 0);
    // The token from before the writes must still work after a hundred queries by four clients, so
    // one client's query does not use up the log for another.
    EXPECT_EQ(query(token).names(), (std::set<std::string>{"c0", "c1", "c2", "c3"}));
}

TEST_F(ServerTest, ClientsOfAnotherUserAreRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a client as another user";
    }
    ServerHandle handle = start();
    // Let the other user reach the socket at all: only the peer check stands.
    ASSERT_EQ(::chmod(git_dir_.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(endpoint_.c_str(), 0777), 0);
    // The child makes plain system calls and leaves through _exit, since the daemon's thread does
    // not exist in it and GoogleTest's cleanup belongs to the parent. Its codes name the step: 2
    // for changing ids, 3 for the connection, 4 for sending, 5 for an answer that should not have
    // come.
    pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the user id is given up, the process no longer has the right
        // to change its group.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) {
            ::_exit(2);
        }
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed and one byte is kept back, so the path ends with a NUL.
        endpoint_.copy(address.sun_path, sizeof(address.sun_path) - 1);
        // The connection itself must succeed, since the kernel lets the client in here; the
        // refusal is the daemon's and comes as a close afterwards.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ::_exit(3);
        }
        const char request[] = "0000";
        if (::send(fd, request, 4, MSG_NOSIGNAL) != 4) {
            // The daemon may already have closed the refused connection.
            ::_exit(errno == EPIPE || errno == ECONNRESET ? 0 : 4);
        }
        char byte = 0;
        // Closed without a word: the end of the stream, or a reset since the
        // daemon did not read what was sent.
        ssize_t n = ::recv(fd, &byte, 1, 0);
        ::_exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 5);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(query("").token.empty());
}

struct StartFailure {
    std::string name;
    // Turns good settings and options into bad ones and may create files under `root` for it.
    std::function<void(ServerSettings&, RunOptions&, const std::string& root)> spoil;
    // Compared as the beginning of the error's one-line text, so entries ending in ": " leave the
    // variable rest open. "<root>" stands for the temporary directory.
    std::string message;
};

// Prints only the name and the message, as a std::function has no readable form.
void PrintTo(const StartFailure& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.name, c.message);
}

class ServerStartFails : public ServerTest, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(ServerStartFails, WithItsReason) {
    ServerSettings s = settings();
    RunOptions options;
    GetParam().spoil(s, options, root_);
    auto handle = start_server(s, options);
    ASSERT_FALSE(handle);
    std::string report = handle.error().one_line();
    std::string message = GetParam().message;
    // The directory is known only at run time. With root "/tmp/a", path="<root>/no" becomes
    // path="/tmp/a/no"; 6 is the length of the placeholder, and only its first occurrence is
    // replaced.
    if (auto at = message.find("<root>"); at != std::string::npos) {
        message.replace(at, 6, root_);
    }
    EXPECT_TRUE(report.starts_with(message)) << report;
    EXPECT_FALSE(path_exists(endpoint_));
    EXPECT_FALSE(path_exists(endpoint_ + ".lock"));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ServerStartFails,
    ::testing::Values(
        StartFailure{"ZeroIdle",
                     [](auto&, auto& o, auto&) { o.idle_timeout = utils::Duration::zero(); },
                     "filesystem monitor idle timeout must be positive"},
        StartFailure{"RelativeWorktree", [](auto& s, auto&, auto&) { s.worktree = "repo"; },
                     "filesystem monitor worktree must be absolute: repo"},
        StartFailure{"EmptyGitDir",
                     [](auto& s, auto&, auto&) {
                         // Both paths are bad here, and the worktree is the one reported. The next
                         // entry spoils git_dir alone and gets the message about that.
                         s.worktree = "rel";
                         s.git_dir = "";
                     },
                     "filesystem monitor worktree must be absolute: rel"},
        StartFailure{"EmptyGitDirOnly", [](auto& s, auto&, auto&) { s.git_dir = ""; },
                     "filesystem monitor git_dir must be absolute: "},
        StartFailure{"MissingWorktree",
                     [](auto& s, auto&, auto& root) { s.worktree = root + "/none"; },
                     "resolving the monitored worktree: "},
        StartFailure{"WorktreeIsAFile",
                     [](auto& s, auto&, auto& root) {
                         testing::write_file(root + "/file");
                         s.worktree = root + "/file";
                     },
                     "filesystem monitor root must be a directory: "},
        StartFailure{"EndpointIsRoot", [](auto& s, auto&, auto&) { s.endpoint = "/"; },
                     "resolving the native IPC endpoint directory, path=\"/\": filesystem "
                     "monitor endpoint must name a file"},
        StartFailure{"EndpointDirectoryMissing",
                     [](auto& s, auto&, auto& root) { s.endpoint = root + "/no/e.ipc"; },
                     "resolving the native IPC endpoint directory, path=\"<root>/no\": No such "
                     "file or directory (os error 2)"},
        StartFailure{"EndpointDirectoryIsAFile",
                     [](auto& s, auto&, auto& root) {
                         testing::write_file(root + "/file");
                         s.endpoint = root + "/file/e.ipc";
                     },
                     "resolving the native IPC endpoint directory, path=\"<root>/file\": Not a "
                     "directory (os error 20)"},
        StartFailure{"ConfiguredEndpointDirectoryMissing",
                     [](auto& s, auto&, auto& root) {
                         s.endpoint = root + "/no/e.ipc";
                         // The path is the same missing one as in "EndpointDirectoryMissing"; with
                         // a key set, the error must also name the configuration entry the path
                         // came from.
                         s.endpoint_key = "fsmonitor.socketDir";
                     },
                     "resolving the native IPC endpoint directory, key=\"fsmonitor.socketDir\", "
                     "path=\"<root>/no\": No such file or directory (os error 2)"},
        StartFailure{"GitDirAboveWorktree", [](auto& s, auto&, auto& root) { s.common_dir = root; },
                     "filesystem monitor common_dir must not contain the worktree: "},
        StartFailure{"CookieDirectoryIsAFile",
                     [](auto& s, auto&, auto&) {
                         ::mkdir((s.git_dir + "/fsmonitor--daemon").c_str(), 0755);
                         // The parent directory is made first, so that the failure comes from the
                         // file standing where the cookie directory belongs.
                         testing::write_file(s.git_dir + "/fsmonitor--daemon/cookies");
                     },
                     "preparing the native synchronization directory: "}),
    [](const ::testing::TestParamInfo<StartFailure>& param_info) { return param_info.param.name; });

TEST(ServerHandleJoin, APanickedServerThreadIsReported) {
    auto wake = WakeSignal::create();
    ASSERT_TRUE(wake);
    auto thread = utils::NamedThread::spawn("zev-fsmonitor", [] { error::panic("boom"); });
    ASSERT_TRUE(thread);
    // Nothing is bound at this path; it only fills the handle. The outcome stays unfilled too, so
    // join() has to learn of the failure from the thread itself.
    ServerHandle handle("/nowhere", std::make_shared<std::atomic<bool>>(false), *wake,
                        std::move(*thread), std::make_shared<ServerOutcome>());
    auto result = std::move(handle).join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().one_line(), "filesystem monitor thread panicked");
}

} // namespace
} // namespace zev::server
