/*
 * Empties an EventQueue over as many drains as it takes and gathers the results in one Drained, so
 * a test can look for events without caring how they were split into batches.
 */
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "notify/event_queue.hpp"

namespace zev::notify::testing {

// Everything a series of drains handed out.
struct Drained {
    std::vector<ChangeEvent> events;
    std::vector<ResetReason> resets;
    std::vector<std::string> errors;
    std::uint64_t last_sequence = 0;
    std::uint64_t reset_count = 0;

    // Lists grow with each drain, while the sequence number and reset count are overwritten and
    // end up as the last drain reported them.
    void add(Drain drain) {
        if (drain.reset) {
            resets.push_back(*drain.reset);
        }
        if (drain.error) {
            errors.push_back(drain.error->one_line());
        }
        for (ChangeEvent& event : drain.events) {
            events.push_back(std::move(event));
        }
        last_sequence = drain.last_sequence;
        reset_count = drain.reset_count;
    }

    // Matches on an event's first path and returns the earliest such event. The pointer refers
    // into `events`, so a later add may invalidate it.
    const ChangeEvent* find(const std::string& path) const {
        auto it = std::find_if(events.begin(), events.end(),
                               [&](const ChangeEvent& e) { return e.paths.at(0) == path; });
        return it == events.end() ? nullptr : &*it;
    }
    bool has(const std::string& path) const { return find(path) != nullptr; }
    bool has(const std::string& path, ChangeKind change, PathKind kind) const {
        return std::any_of(events.begin(), events.end(), [&](const ChangeEvent& e) {
            return e.paths.at(0) == path && e.change_kind == change && e.path_kind == kind;
        });
    }
};

// Drains until nothing is left.
inline Drained drain_all(EventQueue& queue) {
    Drained out;
    for (;;) {
        Drain drain = queue.drain();
        // Read before the drain is moved from on the next line.
        bool more = drain.more_pending;
        out.add(std::move(drain));
        if (!more) {
            return out;
        }
    }
}

} // namespace zev::notify::testing
