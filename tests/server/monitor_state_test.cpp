#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "server/monitor_state.hpp"

namespace zev::server {
namespace {

using std::chrono::seconds;

// The registration schedule before a transition: none, one already due, or
// one later than anything a transition schedules by itself.
enum class Scheduled { Unset, Earlier, Later };

constexpr utils::Duration kEarlier = -seconds(1);
constexpr utils::Duration kLater = seconds(60);
constexpr utils::Duration kRetryInterval = seconds(5);

struct TransitionCase {
    const char* name;
    void (*apply)(MonitorState& state, utils::Instant now);
    Scheduled before;
    // `reregister_at` afterwards, relative to now; none when nothing is scheduled.
    std::optional<utils::Duration> after;
    std::optional<utils::Duration> backoff;
    bool coverage_complete = false;
};

const char* scheduled_name(Scheduled scheduled) {
    switch (scheduled) {
    case Scheduled::Unset:
        return "Unset";
    case Scheduled::Earlier:
        return "Earlier";
    case Scheduled::Later:
        return "Later";
    }
    return "";
}

void PrintTo(const TransitionCase& c, std::ostream* os) {
    *os << c.name << scheduled_name(c.before);
}

void retry_later(MonitorState& state, utils::Instant now) {
    state.lose_coverage_retry_later(now);
}
void register_now(MonitorState& state, utils::Instant now) {
    state.lose_coverage_register_now(now);
}
void succeed(MonitorState& state, utils::Instant) {
    state.complete_coverage();
}
void fail(MonitorState& state, utils::Instant now) {
    state.fail_registration(now);
}
// The first look that finds no repository schedules nothing by itself.
void not_a_repository(MonitorState& state, utils::Instant now) {
    state.note_repository_look(false, now);
    EXPECT_EQ(state.not_a_repository_since(), now);
}

class Transition : public ::testing::TestWithParam<TransitionCase> {};

TEST_P(Transition, SchedulesTheRegistration) {
    const TransitionCase& c = GetParam();
    MonitorSettings settings;
    settings.retry_interval = kRetryInterval;
    MonitorState state(std::move(settings), ChangeLog(std::string(32, 'a')));
    state.complete_coverage();
    utils::Instant now = utils::Clock::now();
    switch (c.before) {
    case Scheduled::Unset:
        break;
    case Scheduled::Earlier:
        state.lose_coverage_register_now(now + kEarlier);
        break;
    case Scheduled::Later:
        state.lose_coverage_register_now(now + kLater);
        break;
    }
    std::uint64_t epoch = state.change_log().epoch();

    c.apply(state, now);

    if (c.after) {
        ASSERT_TRUE(state.reregister_at().has_value());
        EXPECT_EQ(*state.reregister_at() - now, *c.after);
    } else {
        EXPECT_FALSE(state.reregister_at().has_value());
    }
    EXPECT_EQ(state.retry_backoff(), c.backoff);
    EXPECT_EQ(state.coverage_complete(), c.coverage_complete);
    // Coverage is complete exactly while nothing is scheduled.
    EXPECT_EQ(state.coverage_complete(), !state.reregister_at().has_value());
    // Only a registration that failed throws the history away.
    EXPECT_EQ(state.change_log().epoch(), c.apply == &fail ? epoch + 1 : epoch);
    EXPECT_FALSE(state.root_removed());
}

constexpr TransitionCase row(const char* name, void (*apply)(MonitorState&, utils::Instant),
                             Scheduled before, std::optional<utils::Duration> after,
                             std::optional<utils::Duration> backoff = std::nullopt,
                             bool coverage_complete = false) {
    return TransitionCase{name, apply, before, after, backoff, coverage_complete};
}

INSTANTIATE_TEST_SUITE_P(
    Table, Transition,
    ::testing::Values(
        // Keeps whatever is scheduled.
        row("RetryLater", retry_later, Scheduled::Unset, kRetryInterval),
        row("RetryLater", retry_later, Scheduled::Earlier, kEarlier),
        row("RetryLater", retry_later, Scheduled::Later, kLater),
        // Due now at the latest: keeps an earlier instant, brings a later one forward.
        row("RegisterNow", register_now, Scheduled::Unset, utils::Duration::zero()),
        row("RegisterNow", register_now, Scheduled::Earlier, kEarlier),
        row("RegisterNow", register_now, Scheduled::Later, utils::Duration::zero()),
        row("Succeeded", succeed, Scheduled::Unset, std::nullopt, std::nullopt, true),
        row("Succeeded", succeed, Scheduled::Earlier, std::nullopt, std::nullopt, true),
        row("Succeeded", succeed, Scheduled::Later, std::nullopt, std::nullopt, true),
        // Replaces what is scheduled; the next failure waits twice as long.
        row("Failed", fail, Scheduled::Unset, kRetryInterval, 2 * kRetryInterval),
        row("Failed", fail, Scheduled::Earlier, kRetryInterval, 2 * kRetryInterval),
        row("Failed", fail, Scheduled::Later, kRetryInterval, 2 * kRetryInterval),
        // Queries get "/" meanwhile; the schedule stays as it was.
        row("NotARepository", not_a_repository, Scheduled::Unset, std::nullopt, std::nullopt, true),
        row("NotARepository", not_a_repository, Scheduled::Earlier, kEarlier),
        row("NotARepository", not_a_repository, Scheduled::Later, kLater)),
    [](const ::testing::TestParamInfo<TransitionCase>& param) {
        return std::string(param.param.name) + scheduled_name(param.param.before);
    });

// A Git directory that is no repository counts as removed once it has been
// none for the grace, counted from the first look that found it so; a look
// that finds it whole again starts the count afresh.
TEST(MonitorStateRepository, RemovedOnlyAfterTheGraceWithoutARepository) {
    MonitorState state(MonitorSettings{}, ChangeLog(std::string(32, 'a')));
    state.complete_coverage();
    utils::Instant now = utils::Clock::now();
    const utils::Duration just_short = kNotARepositoryGrace - std::chrono::milliseconds(1);

    state.note_repository_look(false, now);
    state.note_repository_look(false, now + just_short);
    EXPECT_FALSE(state.root_removed());
    state.note_repository_look(true, now + just_short);
    EXPECT_FALSE(state.not_a_repository_since().has_value());

    utils::Instant again = now + kNotARepositoryGrace;
    state.note_repository_look(false, again);
    EXPECT_EQ(state.not_a_repository_since(), again);
    state.note_repository_look(false, again + just_short);
    EXPECT_FALSE(state.root_removed());
    std::uint64_t epoch = state.change_log().epoch();
    state.note_repository_look(false, again + kNotARepositoryGrace);
    EXPECT_TRUE(state.root_removed());
    EXPECT_EQ(state.change_log().epoch(), epoch + 1);
}

// A look costs a few system calls: a pass takes one for a reason, or once
// the last look is `kRepositoryLookInterval` old, not on every query.
TEST(MonitorStateRepository, LooksForAReasonOrOnceTheLastLookIsOld) {
    MonitorSettings settings;
    settings.worktree = "/r";
    settings.git_dir = "/r/.git";
    settings.common_dir = "/r/.git";
    settings.extra_roots = {"/r/.git"};
    settings.cookie_dir = "/r/.git/fsmonitor--daemon/cookies";
    MonitorState state(std::move(settings), ChangeLog(std::string(32, 'a')));
    state.complete_coverage();
    utils::Instant now = utils::Clock::now();
    EXPECT_TRUE(state.repository_look_due(now)) << "never looked";
    state.note_repository_look(true, now);
    EXPECT_FALSE(state.repository_look_due(now + kRepositoryLookInterval / 2));
    EXPECT_TRUE(state.repository_look_due(now + kRepositoryLookInterval));

    using notify::ChangeKind;
    using notify::PathKind;
    struct Row {
        const char* path;
        ChangeKind kind;
        bool reason;
    };
    for (const Row& row : {Row{"/r/.git/HEAD", ChangeKind::Deleted, true},
                           Row{"/r/.git/HEAD", ChangeKind::Moved, true},
                           Row{"/r/.git/objects", ChangeKind::Deleted, true},
                           Row{"/r/.git/refs", ChangeKind::Moved, true},
                           Row{"/r/.git/HEAD", ChangeKind::Modified, false},
                           Row{"/r/.git/HEAD.lock", ChangeKind::Deleted, false},
                           Row{"/r/.git/objects/ab", ChangeKind::Created, false},
                           Row{"/r/.git/refs/heads/main", ChangeKind::Deleted, false},
                           Row{"/r/a", ChangeKind::Deleted, false}}) {
        SCOPED_TRACE(row.path);
        state.note_repository_look(true, now);
        notify::Drain drain;
        drain.reset_count = 1;
        drain.events.push_back(notify::ChangeEvent{{row.path}, PathKind::Unknown, row.kind});
        apply_events(state, drain, now);
        EXPECT_EQ(state.repository_look_due(now), row.reason);
    }

    // The watcher may have missed a removal.
    state.note_repository_look(true, now);
    notify::Drain reset;
    reset.reset_count = 2;
    reset.reset = notify::ResetReason::LimitsExceeded;
    apply_events(state, reset, now);
    EXPECT_TRUE(state.repository_look_due(now));
    // Coverage lost, or a Git directory in doubt: every pass looks.
    state.note_repository_look(true, now);
    state.lose_coverage_retry_later(now);
    EXPECT_TRUE(state.repository_look_due(now));
    state.complete_coverage();
    state.note_repository_look(false, now);
    EXPECT_TRUE(state.repository_look_due(now));
}

} // namespace
} // namespace zev::server
