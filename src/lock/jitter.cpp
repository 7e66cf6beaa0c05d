/*
 * Spreads lock retry waits at random so that competing waiters drift apart. jitter draws from a
 * generator that jitter_seed seeds on the first call in each thread; because the generator is
 * thread-local, drawing needs no lock.
 */
#include "lock/jitter.hpp"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include "utils/random.hpp"

namespace zev::lock {

namespace {

__extension__ using Uint128 = unsigned __int128;

// Folds the 128-bit product by XOR of its halves: 2^63 times 4 is 2^65, so the high half 2 and the
// low half 0 give 2.
std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
    Uint128 product = static_cast<Uint128>(a) * b;
    return static_cast<std::uint64_t>(product >> 64) ^ static_cast<std::uint64_t>(product);
}

// A small keyed hash; the keys differ per thread and per run even without the
// random source, from the clock and the address of thread-local storage.
std::uint64_t keyed_hash(std::uint32_t pid, std::uint64_t thread) {
    thread_local const std::uint64_t key = [] {
        static thread_local int anchor = 0;
        auto clock =
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        return mix(clock ^ 0xa0761d6478bd642fULL,
                   reinterpret_cast<std::uintptr_t>(&anchor) ^ 0xe7037ed1a0b428dbULL);
    }();
    std::uint64_t h = mix(key ^ pid, 0x8ebc6af09c88c6e3ULL);
    return mix(h ^ thread, key ^ 0x589965cc75374cc3ULL);
}

} // namespace

std::uint64_t jitter_seed() {
    if (auto seed = utils::random_u64()) {
        return *seed;
    }
    return keyed_hash(static_cast<std::uint32_t>(::getpid()),
                      static_cast<std::uint64_t>(::pthread_self()));
}

std::uint64_t jitter(std::uint64_t ms) {
    thread_local std::optional<utils::WyRand> rng;
    if (!rng) {
        rng.emplace(jitter_seed());
    }
    const std::uint64_t factor = 750 + rng->below(501);
    // Widened to 128 bits so that a large ms cannot overflow. An ms of 4 gives 3000 to 5000, thus
    // 3 to 5; an ms of 1 stays 1 whatever the factor.
    const Uint128 scaled = static_cast<Uint128>(ms) * factor;
    if (scaled < 1000) {
        return ms;
    }
    return static_cast<std::uint64_t>(scaled / 1000);
}

} // namespace zev::lock
