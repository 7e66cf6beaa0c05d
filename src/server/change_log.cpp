/*
 * Keeps a bounded, numbered history of changed paths and answers a token with what changed after
 * it. `record` appends under a rising sequence number and `trim` drops from the old end, moving
 * `oldest_sequence_` along so that `parse_token` can refuse tokens whose history is gone.
 * `build_reply` expects a sequence that `parse_token` accepted, with no trimming in between. There
 * is no locking, so callers must not use one log from several threads at once while it changes.
 */
#include "server/change_log.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "bstr/utf8.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "utils/parse_int.hpp"
#include "utils/random.hpp"

namespace zev::server {
namespace {

// Bookkeeping bytes charged per entry on top of the path's storage.
constexpr std::uint64_t kChangeOverhead = 48;

} // namespace

// `a.c` costs 3 + 48 = 51. `dir/` doubles to 6, is raised to 8 and costs 56; `src/lib/` costs 14 +
// 48 = 62. The result must depend on the path alone, since `discard_front` subtracts what `record`
// added.
std::uint64_t change_cost(std::string_view path) {
    std::uint64_t reserved = path.size();
    if (!path.empty() && path.back() == '/') {
        reserved = std::max<std::uint64_t>(2 * (path.size() - 1), 8);
    }
    return reserved + kChangeOverhead;
}

Result<std::string> new_instance_id() {
    std::array<std::byte, 16> bytes{};
    if (auto filled = utils::fill_random(bytes); !filled) {
        return std::unexpected(
            error::raise_over(error::Message("generating a fresh filesystem monitor token epoch"),
                              std::move(filled.error())));
    }
    // The bytes read as one little-endian number, most significant digit first.
    std::string id;
    id.reserve(32);
    for (auto it = bytes.rbegin(); it != bytes.rend(); ++it) {
        id += fmt::format("{:02x}", static_cast<unsigned>(*it));
    }
    return id;
}

// The sequence restarts at 0, so only the raised epoch tells old tokens from new ones with the
// same number.
void ChangeLog::reset() {
    ++epoch_;
    ring_.clear();
    last_sequence_ = 0;
    oldest_sequence_ = 0;
    bytes_used_ = 0;
}

// The ring must not be empty. With entries 5, 6 and 7, dropping 5 sets `oldest_sequence_` to 5:
// token 5 still needs only 6 and 7, while token 4 is refused.
void ChangeLog::discard_front() {
    bytes_used_ -= change_cost(ring_.front().path);
    oldest_sequence_ = ring_.front().sequence;
    ring_.pop_front();
}

void ChangeLog::trim(utils::Instant now) {
    while (!ring_.empty()) {
        // Entries are appended in order, so the front is the oldest, and the loop can stop at the
        // first one within the limits.
        if (ring_.size() > limits_.max_entries || bytes_used_ > limits_.max_bytes) {
            discard_front();
        } else if (utils::saturating_elapsed(now, ring_.front().recorded_at) > limits_.retention) {
            discard_front();
        } else {
            return;
        }
    }
}

void ChangeLog::record(std::string path, utils::Instant now) {
    if (last_sequence_ == std::numeric_limits<std::uint64_t>::max()) {
        reset();
    }
    std::uint64_t sequence = ++last_sequence_;
    std::uint64_t cost = change_cost(path);
    if (cost > limits_.max_bytes || limits_.max_entries == 0) {
        // Too large to keep: every older token must now get "/".
        ring_.clear();
        bytes_used_ = 0;
        oldest_sequence_ = sequence;
        return;
    }
    bytes_used_ += cost;
    ring_.push_back(Change{std::move(path), now, sequence});
    trim(now);
}

std::optional<std::uint64_t> ChangeLog::parse_token(std::string_view request) const {
    if (!bstr::is_valid_utf8(request)) {
        return std::nullopt;
    }
    // A token from another run or an earlier epoch fails here, before its number is looked at.
    std::string prefix = fmt::format("zev:{}-{}:", instance_, epoch_);
    if (!request.starts_with(prefix)) {
        return std::nullopt;
    }
    // Only the form `token` writes: no sign, no leading zero.
    std::string_view digits = request.substr(prefix.size());
    bool canonical =
        digits == "0" || (!digits.empty() && digits.front() >= '1' && digits.front() <= '9');
    if (!canonical) {
        return std::nullopt;
    }
    auto value = utils::parse_integer<std::uint64_t>(digits);
    if (!value || *value < oldest_sequence_ || *value > last_sequence_) {
        return std::nullopt;
    }
    return *value;
}

std::string ChangeLog::token() const {
    return fmt::format("zev:{}-{}:{}", instance_, epoch_, last_sequence_);
}

std::string ChangeLog::build_reply(std::optional<std::uint64_t> since) const {
    std::string body = token();
    body.push_back('\0');
    if (!since) {
        body.append("/", 1);
        body.push_back('\0');
        return body;
    }
    // The binary search relies on the ring being in ascending sequence order, which `record` keeps
    // by appending only.
    auto first = std::partition_point(ring_.begin(), ring_.end(),
                                      [&](const Change& c) { return c.sequence <= *since; });
    std::vector<std::string_view> paths;
    paths.reserve(static_cast<std::size_t>(ring_.end() - first));
    for (auto it = first; it != ring_.end(); ++it) {
        paths.emplace_back(it->path);
    }
    // string_view compares as unsigned bytes (char_traits<char>::compare).
    std::sort(paths.begin(), paths.end());
    // `unique` removes only neighbouring duplicates, so the sort has to come first.
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    for (std::string_view path : paths) {
        body.append(path);
        body.push_back('\0');
    }
    return body;
}

} // namespace zev::server
