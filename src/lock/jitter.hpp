#pragma once

#include <cstdint>

namespace zev::lock {

// `ms` scaled by a factor drawn uniformly from 750..1250 per mille, fractions
// dropped; waits that would scale below 1 ms stay as they are. Each thread
// draws from its own generator, seeded on first use.
std::uint64_t jitter(std::uint64_t ms);

// A seed from the system's random source; when that fails, a keyed hash of the
// process and thread ids.
std::uint64_t jitter_seed();

} // namespace zev::lock
