/*
 * Feeds hand-built watcher drains through apply_events into a MonitorState and checks what they
 * leave behind: the paths and epoch in the change log, the coverage flag, the time of the next
 * registration and whether the root counts as removed. The fixture completes coverage and applies
 * an empty drain before a test body runs, so tests begin in epoch 1 with reset count 1 already
 * applied. A later drain that repeats that count opens no epoch by itself, which lets a test put
 * any new epoch down to its own events. One fixed `now` serves the whole test, so scheduled
 * instants can be compared exactly.
 */
#include <gtest/gtest.h>

#include "error/exn.hpp"
#include "error/message.hpp"
#include "server/monitor_state.hpp"

namespace zev::server {
namespace {

using notify::ChangeEvent;
using notify::ChangeKind;
using notify::Drain;
using notify::PathKind;
using notify::ResetReason;

class ApplyEvents : public ::testing::Test {
  protected:
    ApplyEvents() : state(monitor_settings(), ChangeLog(std::string(32, 'a'))) { start(); }

    // Static because the constructor calls it while `state` is still being initialised.
    static MonitorSettings monitor_settings() {
        MonitorSettings settings;
        settings.worktree = "/repo/work";
        // The Git directory is listed twice and also lies inside the worktree, while the common
        // directory lies outside it. Repeated and nested roots are thus part of the ordinary
        // setup.
        settings.extra_roots = {"/repo/work/.git", "/repo/common", "/repo/work/.git"};
        settings.cookie_dir = "/repo/work/.git/fsmonitor--daemon/cookies";
        settings.git_dir = "/repo/work/.git";
        return settings;
    }

    // A monitor that starts afresh with `settings`.
    void restart(MonitorSettings settings) {
        // The log is replaced along with the state, so the epoch count begins again and start()
        // brings it back to 1.
        state = MonitorState(std::move(settings), ChangeLog(std::string(32, 'a')));
        start();
    }

    void start() {
        state.complete_coverage();
        // The first drain always starts epoch 1.
        apply({});
    }

    // The default count equals the one start() applied, so a plain call adds events to the current
    // epoch. Passing another count or a reset reason opens a new one.
    void apply(std::vector<ChangeEvent> events, std::optional<ResetReason> reset = std::nullopt,
               std::uint64_t reset_count = 1) {
        Drain drain;
        drain.events = std::move(events);
        drain.reset_count = reset_count;
        drain.reset = reset;
        apply_events(state, drain, now);
    }

    // In ring order, oldest first, so the tests also check the order of recording.
    std::vector<std::string> recorded() const {
        std::vector<std::string> paths;
        for (const Change& change : state.change_log().ring()) {
            paths.push_back(change.path);
        }
        return paths;
    }

    static ChangeEvent event(std::string path, PathKind path_kind = PathKind::Unknown,
                             ChangeKind change_kind = ChangeKind::Modified) {
        return ChangeEvent{{std::move(path)}, path_kind, change_kind};
    }

    utils::Instant now = utils::Clock::now();
    MonitorState state;
};

TEST_F(ApplyEvents, FirstDrainStartsEpochOne) {
    EXPECT_EQ(state.change_log().epoch(), 1u);
    EXPECT_EQ(state.last_reset_count(), 1u);
}

// A path of unknown kind may be a file or a directory, so both "a/b" and "a/b/" are recorded. Each
// form takes its own sequence number, which is why three events end at sequence 4.
TEST_F(ApplyEvents, PathKindsDecideTheRecordedForms) {
    apply({event("/repo/work/a/b", PathKind::Unknown), event("/repo/work/f", PathKind::File),
           event("/repo/work/d", PathKind::Directory)});
    EXPECT_EQ(recorded(), (std::vector<std::string>{"a/b", "a/b/", "f", "d/"}));
    EXPECT_EQ(state.change_log().last_sequence(), 4u);
}

// ".github/x" is kept although its name begins with ".git", because roots are matched by whole
// components. The path outside the roots is dropped without costing an epoch.
TEST_F(ApplyEvents, GitDirectoriesAndOutsidePathsAreNotRecorded) {
    apply({event("/repo/work/.git/index"), event("/repo/common/refs/heads/main"),
           event("/repo/elsewhere"), event("/repo/work/.github/x", PathKind::File)});
    EXPECT_EQ(recorded(), (std::vector<std::string>{".github/x"}));
    EXPECT_EQ(state.change_log().epoch(), 1u);
}

// "/Repo/WORK/a" is treated as lying outside the worktree and dropped, even though ignore_case is
// set.
TEST_F(ApplyEvents, CaseIsSignificantForRootsEvenWithIgnoreCase) {
    MonitorSettings settings = monitor_settings();
    settings.ignore_case = true;
    restart(std::move(settings));
    apply({event("/Repo/WORK/a", PathKind::File), event("/repo/work/b", PathKind::File)});
    EXPECT_EQ(recorded(), (std::vector<std::string>{"b"}));
}

// A reset reason opens an epoch even when the count stays at 1. After that only a count that
// differs from the last applied one does: 2 gives epoch 3, going back to 1 gives epoch 4, and 1
// again changes nothing.
TEST_F(ApplyEvents, ResetsAndNewResetCountsStartEpochs) {
    apply({}, ResetReason::LimitsExceeded);
    EXPECT_EQ(state.change_log().epoch(), 2u);
    EXPECT_TRUE(state.coverage_complete());
    apply({}, std::nullopt, 2);
    EXPECT_EQ(state.change_log().epoch(), 3u);
    apply({});
    EXPECT_EQ(state.change_log().epoch(), 4u); // the counter moved back: not the one applied
    apply({}, std::nullopt, 1);
    EXPECT_EQ(state.change_log().epoch(), 4u);
}

TEST_F(ApplyEvents, AStoppedWorkerLosesCoverage) {
    apply({}, ResetReason::BackendStopped, 2);
    EXPECT_FALSE(state.coverage_complete());
    // The next registration waits for the retry interval, unlike the cookie directory case below,
    // which is due at once.
    EXPECT_EQ(state.reregister_at(), now + state.settings().retry_interval);
}

TEST_F(ApplyEvents, ADrainedErrorLosesCoverageWithoutANewEpoch) {
    Drain drain;
    drain.reset_count = 1;
    drain.error = error::make_error(error::Message("lost"));
    apply_events(state, drain, now);
    EXPECT_FALSE(state.coverage_complete());
    EXPECT_EQ(state.reregister_at(), now + state.settings().retry_interval);
    // The history recorded so far stays usable, so clients' tokens for epoch 1 remain valid.
    EXPECT_EQ(state.change_log().epoch(), 1u);
}

TEST_F(ApplyEvents, RemovingTheWorktreeOrAnAncestorEndsMonitoring) {
    // The worktree itself, an ancestor of it, and an extra root that lies outside it.
    for (const char* path : {"/repo/work", "/repo", "/repo/common"}) {
        SCOPED_TRACE(path);
        restart(monitor_settings());
        std::uint64_t epoch = state.change_log().epoch();
        apply({event(path, PathKind::Directory, ChangeKind::Deleted)});
        EXPECT_TRUE(state.root_removed());
        EXPECT_EQ(state.change_log().epoch(), epoch + 1);
        EXPECT_TRUE(recorded().empty());
    }
    // The loop leaves a state whose root is removed, so the check on a mere subdirectory needs a
    // fresh one.
    restart(monitor_settings());
    apply({event("/repo/work/sub", PathKind::Directory, ChangeKind::Moved)});
    EXPECT_FALSE(state.root_removed());
}

TEST_F(ApplyEvents, TouchingTheCookieDirectoryForcesARegistration) {
    // The deleted directory is the parent of cookie_dir, which goes away with it. An event above
    // the cookie directory therefore counts as one at it.
    apply({event("/repo/work/.git/fsmonitor--daemon", PathKind::Directory, ChangeKind::Deleted)});
    EXPECT_FALSE(state.coverage_complete());
    EXPECT_EQ(state.reregister_at(), now);
    EXPECT_EQ(state.change_log().epoch(), 2u);

    // A marker's removal inside it is neither an event at it nor recorded.
    state.complete_coverage();
    apply({event(state.settings().cookie_dir + "/.zev-notify-sync-abcdef", PathKind::Unknown,
                 ChangeKind::Deleted)});
    EXPECT_TRUE(state.coverage_complete());
    EXPECT_TRUE(recorded().empty());
}

TEST_F(ApplyEvents, UntrustworthyPathsAbandonTheEvent) {
    // An empty path, a relative one, and the root reported as a plain file. The last is a
    // modification and not a deletion, so it costs an epoch but does not end monitoring.
    for (const char* path : {"", "relative/a", "/repo/work"}) {
        SCOPED_TRACE(path);
        std::uint64_t epoch = state.change_log().epoch();
        apply({event(path, PathKind::File)});
        EXPECT_EQ(state.change_log().epoch(), epoch + 1);
        EXPECT_FALSE(state.root_removed());
    }
    // The length is explicit because the literal contains a NUL. Built from the pointer alone, the
    // string would stop after the 12 bytes of "/repo/work/n".
    ChangeEvent two{{"/repo/work/ok", std::string("/repo/work/n\0ul", 15)},
                    PathKind::File,
                    ChangeKind::Created};
    std::uint64_t epoch = state.change_log().epoch();
    apply({two, event("/repo/work/after", PathKind::File)});
    EXPECT_EQ(state.change_log().epoch(), epoch + 1);
    // One bad path drops the whole event, so "ok" is missing although it was fine by itself. The
    // next event in the same drain is still recorded, in the new epoch.
    EXPECT_EQ(recorded(), (std::vector<std::string>{"after"}));
}

// The bytes cc 81 are a combining acute accent, which joins the "e" before it into the single
// character c3 a9. That happens only with the setting on, and a name that is not valid UTF-8 goes
// through unchanged.
TEST_F(ApplyEvents, PrecomposesDecomposedNamesWhenAsked) {
    apply({event("/repo/work/cafe\xcc\x81", PathKind::File)});
    EXPECT_EQ(recorded(), (std::vector<std::string>{"cafe\xcc\x81"}));
    MonitorSettings settings = monitor_settings();
    settings.precompose_unicode = true;
    restart(std::move(settings));
    apply({event("/repo/work/cafe\xcc\x81", PathKind::File),
           event("/repo/work/bad\xff", PathKind::File)});
    EXPECT_EQ(recorded(), (std::vector<std::string>{"caf\xc3\xa9", "bad\xff"}));
}

} // namespace
} // namespace zev::server
