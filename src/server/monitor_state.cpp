#include "server/monitor_state.hpp"

#include <algorithm>
#include <string_view>

#include "bstr/utf8.hpp"
#include "server/strip_root.hpp"
#include "unicode/compose.hpp"

namespace zev::server {
namespace {

using notify::ChangeEvent;
using notify::ChangeKind;
using notify::PathKind;

// The longest wait between two failed registrations of the watches.
constexpr utils::Duration kMaxRetryBackoff = std::chrono::minutes(5);

bool is_removal(ChangeKind kind) {
    return static_cast<std::uint8_t>(kind) >= static_cast<std::uint8_t>(ChangeKind::Deleted);
}

// Whether `path` is `dir` or one of its ancestors. An empty path has no
// components and would otherwise count as everybody's ancestor.
bool is_at_or_above(std::string_view dir, std::string_view path) {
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
        if (path.empty() || path.front() != '/') {
            return std::nullopt;
        }
        if (inside_extra_root(settings, path)) {
            continue;
        }
        auto relative = strip_root(path, settings.worktree);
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

} // namespace

void MonitorState::start_new_epoch() {
    change_log_.reset();
}

void MonitorState::trim_change_log(utils::Instant now) {
    change_log_.trim(now);
}

void MonitorState::lose_coverage_retry_later(utils::Instant now) {
    coverage_complete_ = false;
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
    utils::Duration wait = retry_backoff_.value_or(settings_.retry_interval);
    coverage_complete_ = false;
    reregister_at_ = utils::checked_add(now, wait).value_or(utils::Instant::max());
    utils::Duration doubled = wait >= kMaxRetryBackoff / 2 ? kMaxRetryBackoff : wait * 2;
    retry_backoff_ = std::max(settings_.retry_interval, doubled);
    change_log_.reset();
}

void MonitorState::note_repository_look(bool is_repository, utils::Instant now) {
    if (is_repository) {
        not_a_repository_since_.reset();
        return;
    }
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
    for (ChangeEvent& event : drain.events) {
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
