#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "error/result.hpp"

namespace zev::utils {

// Fills `out` from the kernel's random source; the random device where the
// random-bytes call does not exist.
Result<void> fill_random(std::span<std::byte> out);

// Eight random bytes read as a little-endian number.
Result<std::uint64_t> random_u64();

// A small, fast, non-cryptographic 64-bit generator.
class WyRand {
  public:
    explicit WyRand(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next();
    // Uniform in [0, n); n must not be 0.
    std::uint64_t below(std::uint64_t n);

  private:
    std::uint64_t state_;
};

} // namespace zev::utils
