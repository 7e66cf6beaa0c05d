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

// How long the Git directory may fail to be a repository before the daemon
// takes it as deleted: a tool that replaces HEAD by deleting and writing it
// again must not end the daemon.
inline constexpr utils::Duration kNotARepositoryGrace = std::chrono::milliseconds(250);

// How often, at most, a pass looks at the repository without a reason to: a
// look costs a few `stat` calls, which a client asking in a loop must not pay
// on every query. A watched entry's removal is a reason, as are a lost watch
// and a Git directory already in doubt.
inline constexpr utils::Duration kRepositoryLookInterval = std::chrono::seconds(1);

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
    // startup: another directory at its path is not the repository served.
    std::string git_dir;
    std::optional<DirIdentity> git_dir_identity;
    // Holds "objects" and "refs"; with HEAD in `git_dir`, what makes the Git
    // directory a repository.
    std::string common_dir;
    // The resolved endpoint path.
    std::string endpoint;
    bool precompose_unicode = false;
    bool ignore_case = false;
    utils::Duration fence_timeout = std::chrono::seconds(1);
    utils::Duration retry_interval = std::chrono::seconds(5);
};

// The entries whose presence makes the Git directory a repository.
struct RepositoryEntries {
    // HEAD in the Git directory.
    std::string head;
    // "objects" and "refs" in the common directory.
    std::string objects;
    std::string refs;
};

// The server thread's record of what it monitors and what it has seen. Only
// the server thread touches it. The watcher that feeds it lives beside it in
// `Monitor` (monitor.hpp). Every change goes through a transition below, so
// that coverage and the registration schedule keep to one set of rules: from
// the first successful registration on, coverage is complete exactly while no
// registration is scheduled.
class MonitorState {
  public:
    MonitorState(MonitorSettings settings, ChangeLog log);

    const MonitorSettings& settings() const { return settings_; }
    const RepositoryEntries& repository_entries() const { return repository_entries_; }
    const ChangeLog& change_log() const { return change_log_; }
    // The queue's reset counter as of the last drain applied; none before the first.
    std::optional<std::uint64_t> last_reset_count() const { return last_reset_count_; }
    // When the next registration of the watches is due.
    std::optional<utils::Instant> reregister_at() const { return reregister_at_; }
    // The wait after the next failed registration; none until one fails,
    // and again after one succeeds.
    std::optional<utils::Duration> retry_backoff() const { return retry_backoff_; }
    // Since when the Git directory has not been a repository; none while it is one.
    std::optional<utils::Instant> not_a_repository_since() const { return not_a_repository_since_; }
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
    // the back-off is forgotten.
    void complete_coverage();
    // A registration failed: the next attempt after `retry_interval` at
    // first, then after twice the last wait (at least `retry_interval`) up
    // to five minutes, so that a registration that keeps failing does
    // not walk the tree every few seconds for ever. A new epoch starts.
    void fail_registration(utils::Instant now);

    // Whether a pass should look at the repository at `now`: for a reason
    // (see `kRepositoryLookInterval`), or when the last look is that old.
    bool repository_look_due(utils::Instant now) const;
    // What a look at the Git directory found at `now`. Not a repository
    // (HEAD, or the common directory's objects or refs, missing): queries
    // get "/" and nothing is registered; still not one `kNotARepositoryGrace`
    // after the first such look, the repository counts as removed.
    void note_repository_look(bool is_repository, utils::Instant now);
    // The worktree or an extra root is gone; there is no way back.
    void note_root_removed();

    friend void apply_events(MonitorState& state, notify::Drain& drain, utils::Instant now);

  private:
    MonitorSettings settings_;
    RepositoryEntries repository_entries_;
    ChangeLog change_log_;
    std::optional<std::uint64_t> last_reset_count_;
    std::optional<utils::Instant> reregister_at_;
    std::optional<utils::Duration> retry_backoff_;
    std::optional<utils::Instant> not_a_repository_since_;
    std::optional<utils::Instant> last_repository_look_;
    // The watcher saw a repository entry go, or may have missed it.
    bool repository_entry_changed_ = false;
    bool coverage_complete_ = false;
    bool root_removed_ = false;
};

// Applies one drain: a reset or a changed reset counter starts a new epoch,
// events become recorded paths, and every doubt becomes a new epoch.
void apply_events(MonitorState& state, notify::Drain& drain, utils::Instant now);

} // namespace zev::server
