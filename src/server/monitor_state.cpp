/*
 * Turns what the watcher reports into change-log records and keeps the schedule by which lost
 * coverage is registered again. `apply_events` takes one drain: it settles resets and errors
 * first, then judges each event for removed roots, a touched cookie directory and paths worth
 * recording. An event that cannot be trusted discards the history instead. The other transitions
 * share the coverage flag, the due time and the back-off with it.
 */
#include "server/monitor_state.hpp"

#include <algorithm>
#include <string_view>

#include "bstr/utf8.hpp"
#include "path/path_buffer.hpp"
#include "server/strip_root.hpp"
#include "unicode/compose.hpp"

namespace zev::server {
namespace {

using notify::ChangeEvent;
using notify::ChangeKind;
using notify::PathKind;

// The longest wait between two failed registrations of the watches.
constexpr utils::Duration kMaxRetryBackoff = std::chrono::minutes(5);

// Compares by position in the enumeration: every kind from `Deleted` on counts as a removal, so
// the place given to a new kind decides how it is treated here.
bool is_removal(ChangeKind kind) {
    return static_cast<std::uint8_t>(kind) >= static_cast<std::uint8_t>(ChangeKind::Deleted);
}

// Whether `path` is `dir` or one of its ancestors. An empty path has no
// components and would otherwise count as everybody's ancestor.
bool is_at_or_above(std::string_view dir, std::string_view path) {
    // Strips `path` off `dir`, not the reverse: for `dir` "/home/w" the path "/home" matches and
    // "/home/w/src" does not.
    return !path.empty() && strip_root(dir, path).has_value();
}

bool removes_a_root(const MonitorSettings& settings, const ChangeEvent& event) {
    for (const std::string& path : event.paths) {
        if (is_at_or_above(settings.worktree, path)) {
            return true;
        }
        for (const std::string& root : settings.extra_roots) {
            if (is_at_or_above(root, path)) {
                return true;
            }
        }
    }
    return false;
}

// Whether the event may have taken an entry that makes the Git directory a
// repository: one of them, or an ancestor, was deleted or moved. Creations,
// the bulk of a checkout's events, cannot.
bool touches_repository_entry(const RepositoryEntries& entries, const ChangeEvent& event) {
    if (!is_removal(event.change_kind)) {
        return false;
    }
    for (const std::string& path : event.paths) {
        for (const std::string* entry : {&entries.head, &entries.objects, &entries.refs}) {
            if (is_at_or_above(*entry, path)) {
                return true;
            }
        }
    }
    return false;
}

bool inside_extra_root(const MonitorSettings& settings, std::string_view path) {
    for (const std::string& root : settings.extra_roots) {
        if (strip_root(path, root)) {
            return true;
        }
    }
    return false;
}

// The paths an event records, or none when the event cannot be trusted.
std::optional<std::vector<std::string>> collect(const MonitorSettings& settings,
                                                const ChangeEvent& event) {
    std::vector<std::string> collected;
    for (const std::string& path : event.paths) {
        // One bad path gives up the whole event, along with the paths already collected from it.
        if (path.empty() || path.front() != '/') {
            return std::nullopt;
        }
        // Checked before the worktree, because a ".git" inside it lies in both: "/w/.git/index"
        // would otherwise be recorded as ".git/index".
        if (inside_extra_root(settings, path)) {
            continue;
        }
        auto relative = strip_root(path, settings.worktree);
        // The parents of the roots are watched too, so siblings of the worktree can turn up here;
        // they are no cause for doubt.
        if (!relative) {
            continue;
        }
        if (relative->empty()) {
            return std::nullopt;
        }
        std::string rel(*relative);
        if (settings.precompose_unicode && bstr::is_valid_utf8(rel)) {
            if (auto composed = unicode::compose_to_nfc(rel)) {
                rel = std::move(*composed);
            }
        }
        if (rel.find('\0') != std::string::npos) {
            return std::nullopt;
        }
        // A trailing slash marks a directory. When the kind is unknown both forms go in, "a" and
        // "a/", so that either reading finds its record.
        switch (event.path_kind) {
        case PathKind::Unknown:
            collected.push_back(rel);
            collected.push_back(rel + "/");
            break;
        case PathKind::File:
            collected.push_back(std::move(rel));
            break;
        case PathKind::Directory:
            collected.push_back(std::move(rel) + "/");
            break;
        }
    }
    return collected;
}

RepositoryEntries repository_entries_of(const MonitorSettings& settings) {
    return RepositoryEntries{.head = path::join(settings.git_dir, "HEAD"),
                             .objects = path::join(settings.common_dir, "objects"),
                             .refs = path::join(settings.common_dir, "refs")};
}

} // namespace

// The entries are built from the member `settings_`, since the parameter has been moved from by
// then; this needs `settings_` to be declared first in the class.
MonitorState::MonitorState(MonitorSettings settings, ChangeLog log)
    : settings_(std::move(settings)), repository_entries_(repository_entries_of(settings_)),
      change_log_(std::move(log)) {}

void MonitorState::start_new_epoch() {
    change_log_.reset();
}

void MonitorState::trim_change_log(utils::Instant now) {
    change_log_.trim(now);
}

void MonitorState::lose_coverage_retry_later(utils::Instant now) {
    coverage_complete_ = false;
    // An attempt already scheduled keeps its time, so repeated errors cannot push it off: with a 5
    // s interval a loss at t=10 schedules 15, and another at t=13 leaves it there.
    if (!reregister_at_) {
        reregister_at_ = now + settings_.retry_interval;
    }
}

void MonitorState::lose_coverage_register_now(utils::Instant now) {
    coverage_complete_ = false;
    if (!reregister_at_ || now < *reregister_at_) {
        reregister_at_ = now;
    }
}

void MonitorState::complete_coverage() {
    coverage_complete_ = true;
    reregister_at_.reset();
    retry_backoff_.reset();
}

void MonitorState::fail_registration(utils::Instant now) {
    // With a 5 s interval, repeated failures wait 5, 10, 20, 40, 80, 160 and from then on 300 s.
    utils::Duration wait = retry_backoff_.value_or(settings_.retry_interval);
    coverage_complete_ = false;
    reregister_at_ = utils::checked_add(now, wait).value_or(utils::Instant::max());
    // Compared with half the cap before doubling, so the result never exceeds the cap: 160 s is
    // past 150 s and goes straight to 300 s.
    utils::Duration doubled = wait >= kMaxRetryBackoff / 2 ? kMaxRetryBackoff : wait * 2;
    // An interval longer than the cap wins over it: at 10 minutes the wait stays 10 minutes.
    retry_backoff_ = std::max(settings_.retry_interval, doubled);
    change_log_.reset();
}

bool MonitorState::repository_look_due(utils::Instant now) const {
    return repository_entry_changed_ || !coverage_complete_ || not_a_repository_since_ ||
           !last_repository_look_ || now - *last_repository_look_ >= kRepositoryLookInterval;
}

void MonitorState::note_repository_look(bool is_repository, utils::Instant now) {
    last_repository_look_ = now;
    repository_entry_changed_ = false;
    if (is_repository) {
        not_a_repository_since_.reset();
        return;
    }
    // The grace runs from the first failed look, and one good look clears it. With failures at 0,
    // 100 and 260 ms, the third is past 250 ms and gives the repository up.
    if (!not_a_repository_since_) {
        not_a_repository_since_ = now;
    } else if (now - *not_a_repository_since_ >= kNotARepositoryGrace) {
        note_root_removed();
        start_new_epoch();
    }
}

void MonitorState::note_root_removed() {
    root_removed_ = true;
}

void apply_events(MonitorState& state, notify::Drain& drain, utils::Instant now) {
    const MonitorSettings& settings = state.settings();
    // Done before the events are read, so that those of this drain are recorded in the new epoch.
    // The first drain has no earlier counter to compare with and starts one too.
    if (!state.last_reset_count_ || *state.last_reset_count_ != drain.reset_count || drain.reset) {
        state.start_new_epoch();
        state.last_reset_count_ = drain.reset_count;
        if (drain.reset == notify::ResetReason::WorkerFailed ||
            drain.reset == notify::ResetReason::BackendStopped) {
            state.lose_coverage_retry_later(now);
        }
    }
    if (drain.error) {
        state.lose_coverage_retry_later(now);
    }
    // The removal of HEAD, "objects" or "refs" may be among what was missed, so the next look is
    // made due whatever the interval.
    if (drain.reset || drain.error) {
        state.repository_entry_changed_ = true;
    }
    for (ChangeEvent& event : drain.events) {
        // Tested before the root check, whose `continue` would skip it.
        if (touches_repository_entry(state.repository_entries_, event)) {
            state.repository_entry_changed_ = true;
        }
        if (is_removal(event.change_kind) && removes_a_root(settings, event)) {
            state.note_root_removed();
            state.start_new_epoch();
            continue;
        }
        if (event.change_kind != ChangeKind::Modified) {
            for (const std::string& path : event.paths) {
                if (is_at_or_above(settings.cookie_dir, path)) {
                    // Due at the next tick, also when the watch lost with it
                    // scheduled a later attempt in the same drain: it finds
                    // the directory or fails, and never makes it again.
                    state.start_new_epoch();
                    state.lose_coverage_register_now(now);
                    break;
                }
            }
        }
        auto collected = collect(settings, event);
        if (!collected) {
            state.start_new_epoch();
            continue;
        }
        for (std::string& path : *collected) {
            state.change_log_.record(std::move(path), now);
        }
    }
}

} // namespace zev::server
