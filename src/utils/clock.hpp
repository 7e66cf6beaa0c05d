#pragma once

#include <chrono>
#include <optional>

namespace zev::utils {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;
using Duration = std::chrono::nanoseconds;

// `instant + duration`, or none when the clock cannot represent it.
inline std::optional<Instant> checked_add(Instant instant, Duration duration) {
    auto since_epoch = instant.time_since_epoch().count();
    auto step = duration.count();
    decltype(since_epoch) sum = 0;
    if (__builtin_add_overflow(since_epoch, step, &sum)) {
        return std::nullopt;
    }
    return Instant(Duration(sum));
}

// `later - earlier`, or zero when `later` is not after `earlier`.
inline Duration saturating_elapsed(Instant later, Instant earlier) {
    return later > earlier ? later - earlier : Duration::zero();
}

} // namespace zev::utils
