/*
 * Times a callable on the steady clock, which clock adjustments do not move, and condenses the
 * sorted samples into one result. Slow work overruns the requested time to reach the minimum
 * number of runs.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace zev::bench {

struct Timing {
    double median = 0;
    double mean = 0;
    std::size_t runs = 0;
};

// Runs `work` repeatedly for about `seconds` (at least five times) and
// reports seconds per run.
template <class Work> Timing measure(double seconds, Work&& work) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> samples;
    auto begin = Clock::now();
    do {
        auto start = Clock::now();
        work();
        samples.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    } while (std::chrono::duration<double>(Clock::now() - begin).count() < seconds ||
             samples.size() < 5);
    std::sort(samples.begin(), samples.end());
    double total = 0;
    for (double sample : samples) {
        total += sample;
    }
    // An even count takes the upper middle: index 3 of 6 samples.
    return Timing{samples[samples.size() / 2], total / static_cast<double>(samples.size()),
                  samples.size()};
}

} // namespace zev::bench
