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
void without_head(MonitorState& state, utils::Instant now) {
    state.postpone_registration_for_head(now);
}
// No deletion seen yet: the directory waits the quiet time from now.
void cookie_dir_missing(MonitorState& state, utils::Instant now) {
    EXPECT_FALSE(state.may_remake_cookie_dir(now));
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
    // Only a registration that failed or waits throws the history away.
    bool postponed = c.apply == &fail || c.apply == &without_head;
    EXPECT_EQ(state.change_log().epoch(), postponed ? epoch + 1 : epoch);
    EXPECT_FALSE(state.root_removed());
}

constexpr TransitionCase row(const char* name, void (*apply)(MonitorState&, utils::Instant),
                             Scheduled before, std::optional<utils::Duration> after,
                             std::optional<utils::Duration> backoff = std::nullopt,
                             bool coverage_complete = false) {
    return TransitionCase{name, apply, before, after, backoff, coverage_complete};
}

constexpr auto kQuiet = std::optional<utils::Duration>(kDeletionQuiet);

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
        // A quick look again, but the wait after it is never below the retry interval.
        row("WithoutHead", without_head, Scheduled::Unset, kQuiet, kRetryInterval),
        row("WithoutHead", without_head, Scheduled::Earlier, kQuiet, kRetryInterval),
        row("WithoutHead", without_head, Scheduled::Later, kQuiet, kRetryInterval),
        // Waits for deletions to be quiet, whatever was scheduled; only a
        // scheduled registration looks at the cookie directory.
        row("CookieDirMissing", cookie_dir_missing, Scheduled::Earlier, kQuiet),
        row("CookieDirMissing", cookie_dir_missing, Scheduled::Later, kQuiet)),
    [](const ::testing::TestParamInfo<TransitionCase>& param) {
        return std::string(param.param.name) + scheduled_name(param.param.before);
    });

// A registration waiting for a quiet moment follows every later deletion.
TEST(MonitorStateCookieDir, WaitsUntilDeletionsUnderTheGitDirectoryAreQuiet) {
    MonitorSettings settings;
    settings.worktree = "/repo/work";
    settings.git_dir = "/repo/work/.git";
    settings.extra_roots = {settings.git_dir};
    settings.cookie_dir = settings.git_dir + "/fsmonitor--daemon/cookies";
    MonitorState state(std::move(settings), ChangeLog(std::string(32, 'a')));
    utils::Instant now = utils::Clock::now();
    EXPECT_FALSE(state.may_remake_cookie_dir(now));
    utils::Instant later = now + std::chrono::milliseconds(100);
    notify::Drain drain;
    drain.events.push_back(notify::ChangeEvent{
        {"/repo/work/.git/objects/x"}, notify::PathKind::File, notify::ChangeKind::Deleted});
    apply_events(state, drain, later);
    EXPECT_FALSE(
        state.may_remake_cookie_dir(later + kDeletionQuiet - std::chrono::milliseconds(1)));
    EXPECT_EQ(state.reregister_at(), later + kDeletionQuiet);
    EXPECT_TRUE(state.may_remake_cookie_dir(later + kDeletionQuiet));
    EXPECT_TRUE(state.cookie_dir_lost());
    state.complete_coverage();
    EXPECT_FALSE(state.cookie_dir_lost());
    EXPECT_FALSE(state.deletions_quiet_at().has_value());
}

} // namespace
} // namespace zev::server
