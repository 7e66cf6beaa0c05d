#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "notify/event_queue.hpp"
#include "notify/watched_dir.hpp"
#include "server/change_log.hpp"
#include "utils/clock.hpp"

namespace zev::server {

// How long deletions under the Git directory must have been quiet before a
// query may make a lost cookie directory again: a `rm -rf` of the repository
// that took it must be done by then, and must not find it back half way.
inline constexpr utils::Duration kDeletionQuiet = std::chrono::milliseconds(300);

// A directory's device and inode: a name can come back as another directory.
using notify::DirIdentity;

// What a monitor watches and how, fixed when it starts.
struct MonitorSettings {
    // Canonical worktree; recorded paths are relative to it.
    std::string worktree;
    // Paths at or below these are never recorded; their removal ends the daemon.
    std::vector<std::string> extra_roots;
    // Where the query fence makes its markers.
    std::string cookie_dir;
    // The private Git directory that holds `cookie_dir`, and its identity at
    // startup: the cookie directory is made again only inside that very
    // directory, and only while it still holds HEAD.
    std::string git_dir;
    std::optional<DirIdentity> git_dir_identity;
    // The resolved endpoint path.
    std::string endpoint;
    bool precompose_unicode = false;
    bool ignore_case = false;
    utils::Duration fence_timeout = std::chrono::seconds(1);
    utils::Duration retry_interval = std::chrono::seconds(5);
};

// The server thread's record of what it monitors and what it has seen. Only
// the server thread touches it. The watcher that feeds it lives beside it in
// `Monitor` (monitor.hpp). Every change goes through a transition below, so
// that coverage and the registration schedule keep to one set of rules: from
// the first successful registration on, coverage is complete exactly while no
// registration is scheduled.
class MonitorState {
  public:
    MonitorState(MonitorSettings settings, ChangeLog log)
        : settings_(std::move(settings)), change_log_(std::move(log)) {}

    const MonitorSettings& settings() const { return settings_; }
    const ChangeLog& change_log() const { return change_log_; }
    // The queue's reset counter as of the last drain applied; none before the first.
    std::optional<std::uint64_t> last_reset_count() const { return last_reset_count_; }
    // When the next registration of the watches is due.
    std::optional<utils::Instant> reregister_at() const { return reregister_at_; }
    // The wait after the next failed registration; none until one fails,
    // and again after one succeeds.
    std::optional<utils::Duration> retry_backoff() const { return retry_backoff_; }
    // `kDeletionQuiet` after the last deletion seen under the Git directory.
    std::optional<utils::Instant> deletions_quiet_at() const { return deletions_quiet_at_; }
    // A due registration found the cookie directory missing; until a
    // registration succeeds, only a query registers again.
    bool cookie_dir_lost() const { return cookie_dir_lost_; }
    // The watches are known to cover the whole worktree.
    bool coverage_complete() const { return coverage_complete_; }
    // The worktree or an extra root was deleted or moved away.
    bool root_removed() const { return root_removed_; }

    // History is discarded as a whole: every earlier token gets "/".
    void start_new_epoch();
    // Drops log entries past the log's limits as of `now`.
    void trim_change_log(utils::Instant now);

    // The watcher may have missed changes (it failed or stopped, reported an
    // error, or could not be synchronised with): a registration follows
    // `retry_interval` after `now`, unless one is already scheduled.
    void lose_coverage_retry_later(utils::Instant now);
    // The cookie directory or an ancestor changed: the registration that
    // makes it again is due at `now` at the latest.
    void lose_coverage_register_now(utils::Instant now);

    // A registration covered the whole worktree: nothing is scheduled, and
    // the back-off and a lost cookie directory are forgotten.
    void complete_coverage();
    // A registration failed: the next attempt after `retry_interval` at
    // first, then after twice the last wait (at least `retry_interval`) up
    // to five minutes, so that a registration that keeps failing does
    // not walk the tree every few seconds for ever. A new epoch starts.
    void fail_registration(utils::Instant now);
    // A due registration found the Git directory without HEAD, most likely
    // half deleted: as a failure, but the first look again comes after
    // `kDeletionQuiet`.
    void postpone_registration_for_head(utils::Instant now);
    // A due registration found the cookie directory missing. Whoever deletes
    // the Git directory may have taken it, so nothing is made there on the
    // daemon's own account: the event loop's passes leave it to a query.
    void note_cookie_dir_lost(utils::Instant now);
    // A query found the cookie directory missing. It is made again only once
    // deletions under the Git directory, its own included, have been quiet
    // for `kDeletionQuiet`; until then the registration is postponed to that
    // moment. True when it may be made now.
    [[nodiscard]] bool may_remake_cookie_dir(utils::Instant now);

    // The worktree or an extra root is gone; there is no way back.
    void note_root_removed();

    friend void apply_events(MonitorState& state, notify::Drain& drain, utils::Instant now);

  private:
    void postpone_registration(utils::Instant now, utils::Duration first_wait);
    void note_deletions_until(utils::Instant quiet);

    MonitorSettings settings_;
    ChangeLog change_log_;
    std::optional<std::uint64_t> last_reset_count_;
    std::optional<utils::Instant> reregister_at_;
    std::optional<utils::Duration> retry_backoff_;
    std::optional<utils::Instant> deletions_quiet_at_;
    bool cookie_dir_lost_ = false;
    bool coverage_complete_ = false;
    bool root_removed_ = false;
};

// Applies one drain: a reset or a changed reset counter starts a new epoch,
// events become recorded paths, and every doubt becomes a new epoch.
void apply_events(MonitorState& state, notify::Drain& drain, utils::Instant now);

} // namespace zev::server
