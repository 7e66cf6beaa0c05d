#include "server/monitor_state.hpp"

#include <string_view>

#include "bstr/utf8.hpp"
#include "server/strip_root.hpp"
#include "unicode/compose.hpp"

namespace zev::server {
namespace {

using notify::ChangeEvent;
using notify::ChangeKind;
using notify::PathKind;

bool is_removal(ChangeKind kind) {
    return static_cast<std::uint8_t>(kind) >= static_cast<std::uint8_t>(ChangeKind::Deleted);
}

// Whether `path` is `dir` or one of its ancestors. An empty path has no
// components and would otherwise count as everybody's ancestor.
bool is_at_or_above(std::string_view dir, std::string_view path) {
    return !path.empty() && strip_root(dir, path).has_value();
}

bool removes_a_root(const MonitorState& state, const ChangeEvent& event) {
    for (const std::string& path : event.paths) {
        if (is_at_or_above(state.worktree, path)) {
            return true;
        }
        for (const std::string& root : state.extra_roots) {
            if (is_at_or_above(root, path)) {
                return true;
            }
        }
    }
    return false;
}

bool deletes_under(std::string_view dir, const ChangeEvent& event) {
    if (event.change_kind != ChangeKind::Deleted || dir.empty()) {
        return false;
    }
    for (const std::string& path : event.paths) {
        if (strip_root(path, dir)) {
            return true;
        }
    }
    return false;
}

bool inside_extra_root(const MonitorState& state, std::string_view path) {
    for (const std::string& root : state.extra_roots) {
        if (strip_root(path, root)) {
            return true;
        }
    }
    return false;
}

// The paths an event records, or none when the event cannot be trusted.
std::optional<std::vector<std::string>> collect(const MonitorState& state,
                                                const ChangeEvent& event) {
    std::vector<std::string> collected;
    for (const std::string& path : event.paths) {
        if (path.empty() || path.front() != '/') {
            return std::nullopt;
        }
        if (inside_extra_root(state, path)) {
            continue;
        }
        auto relative = strip_root(path, state.worktree);
        if (!relative) {
            continue;
        }
        if (relative->empty()) {
            return std::nullopt;
        }
        std::string rel(*relative);
        if (state.precompose_unicode && bstr::is_valid_utf8(rel)) {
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

// Clears coverage and schedules a registration at `when` at the latest.
void lose_coverage_by(MonitorState& state, utils::Instant when) {
    state.coverage_complete = false;
    if (!state.reregister_at || when < *state.reregister_at) {
        state.reregister_at = when;
    }
}

} // namespace

void MonitorState::lose_coverage(utils::Instant when) {
    coverage_complete = false;
    if (!reregister_at) {
        reregister_at = when;
    }
}

void apply_events(MonitorState& state, notify::Drain& drain, utils::Instant now) {
    if (!state.last_reset_count || *state.last_reset_count != drain.reset_count || drain.reset) {
        state.change_log.reset();
        state.last_reset_count = drain.reset_count;
        if (drain.reset == notify::ResetReason::WorkerFailed ||
            drain.reset == notify::ResetReason::BackendStopped) {
            state.lose_coverage(now + state.retry_interval);
        }
    }
    if (drain.error) {
        state.lose_coverage(now + state.retry_interval);
    }
    for (ChangeEvent& event : drain.events) {
        if (deletes_under(state.git_dir, event) &&
            (!state.deletions_quiet_at || *state.deletions_quiet_at < now + kDeletionQuiet)) {
            state.deletions_quiet_at = now + kDeletionQuiet;
        }
        if (is_removal(event.change_kind) && removes_a_root(state, event)) {
            state.root_removed = true;
            state.change_log.reset();
            continue;
        }
        if (event.change_kind != ChangeKind::Modified) {
            for (const std::string& path : event.paths) {
                if (is_at_or_above(state.cookie_dir, path)) {
                    // Registering again recreates the directory: due at the
                    // next tick (which waits for deletions to be quiet), also
                    // when the watch lost with it scheduled a later attempt in
                    // the same drain.
                    state.change_log.reset();
                    lose_coverage_by(state, now);
                    break;
                }
            }
        }
        auto collected = collect(state, event);
        if (!collected) {
            state.change_log.reset();
            continue;
        }
        for (std::string& path : *collected) {
            state.change_log.record(std::move(path), now);
        }
    }
}

} // namespace zev::server
