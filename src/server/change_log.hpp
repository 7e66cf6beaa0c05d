#pragma once

// The log behind every token: record changed paths, answer a token with the
// paths changed since it.
//
//     auto instance = server::new_instance_id();
//     if (!instance) { return take_error(instance); }
//     server::ChangeLog log(std::move(*instance));
//     log.reset();                                  // epoch 1: "zev:<instance>-1:0"
//     std::string token = log.token();
//     log.record("dir/file", utils::Clock::now());
//     std::optional<std::uint64_t> since = log.parse_token(token); // none: unknown or too old
//     std::string body = log.build_reply(since);
//     // log.token() NUL "dir/file" NUL; without `since`, log.token() NUL "/" NUL
//     log.trim(utils::Clock::now());                // drops what is past the limits

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "utils/clock.hpp"

namespace zev::server {

// One recorded path, relative to the worktree, "/"-separated; a directory
// form ends in "/".
struct Change {
    std::string path;
    utils::Instant recorded_at;
    std::uint64_t sequence = 0;
};

// What an entry costs: the path's reserved bytes plus 48 bookkeeping bytes. A
// directory form is charged as the plain path's buffer doubled to fit the
// slash (at least 8 bytes).
std::uint64_t change_cost(std::string_view path);

// A random 128-bit number as 32 lower-case hexadecimal digits: the identity
// of one daemon run and the instance part of its tokens.
Result<std::string> new_instance_id();

// The bounded log of changed paths behind every token. Tokens read
// "zev:<instance>-<epoch>:<sequence>"; a token is honoured only within its
// instance and epoch and while no entry newer than it was discarded.
class ChangeLog {
  public:
    struct Limits {
        utils::Duration retention = std::chrono::seconds(300);
        std::uint64_t max_entries = 16384;
        std::uint64_t max_bytes = 16777216;
    };

    explicit ChangeLog(std::string instance) : ChangeLog(std::move(instance), Limits{}) {}
    ChangeLog(std::string instance, Limits limits)
        : instance_(std::move(instance)), limits_(limits) {}

    // A new epoch: history is discarded as a whole.
    void reset();
    // Discards front entries over the count or cost limit or older than the retention.
    void trim(utils::Instant now);
    // Gives `path` the next sequence number (a new epoch first when the
    // numbers are spent) and stores it unless it alone exceeds the limits.
    void record(std::string path, utils::Instant now);

    // The client's sequence when `request` is a token of this instance and
    // epoch that the log can still serve.
    std::optional<std::uint64_t> parse_token(std::string_view request) const;
    // The current token.
    std::string token() const;
    // The reply body: the token and a NUL, then "/" and a NUL without a
    // sequence, or each distinct path newer than it, bytewise sorted, each
    // followed by a NUL.
    std::string build_reply(std::optional<std::uint64_t> since) const;

    const std::string& instance() const { return instance_; }
    std::uint64_t epoch() const { return epoch_; }
    std::uint64_t last_sequence() const { return last_sequence_; }
    std::uint64_t oldest_sequence() const { return oldest_sequence_; }
    std::uint64_t bytes_used() const { return bytes_used_; }
    const std::deque<Change>& ring() const { return ring_; }

  private:
    void discard_front();

    std::string instance_;
    std::deque<Change> ring_;
    Limits limits_;
    std::uint64_t epoch_ = 0;
    std::uint64_t last_sequence_ = 0;
    std::uint64_t oldest_sequence_ = 0;
    std::uint64_t bytes_used_ = 0;
};

} // namespace zev::server
