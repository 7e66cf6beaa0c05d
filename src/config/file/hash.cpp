/*
 * Supplies the keyed hashes and the name comparison for the configuration's maps. Each hasher
 * takes a seed when it is created, so two maps normally place the same key differently and
 * iteration order must not be relied on.
 */
#include "config/file/hash.hpp"

#include <chrono>

#include "config/parse/body.hpp"
#include "utils/random.hpp"

namespace zev::config::file {

namespace {

// Each step can be undone, so different inputs give different 64-bit results.
std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

std::uint64_t first_seed() {
    if (auto random = utils::random_u64()) {
        return *random;
    }
    // Without a random source the maps still work, only less keyed.
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return mix(static_cast<std::uint64_t>(now));
}

constexpr std::uint64_t kPrime = 0x100000001b3ULL;

// Folds A to Z only, whatever the locale; bytes above ASCII pass unchanged.
char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::uint64_t new_hash_seed() {
    // One random draw per thread; each map then takes the next state.
    thread_local std::uint64_t state = first_seed();
    // The state is per thread, so no lock is needed.
    state += 0x9e3779b97f4a7c15ULL;
    return mix(state);
}

std::size_t BytesHash::operator()(std::string_view bytes) const {
    std::uint64_t h = seed;
    for (char c : bytes) {
        // The cast keeps bytes above 127 from being sign-extended where char is signed.
        h = (h ^ static_cast<unsigned char>(c)) * kPrime;
    }
    return static_cast<std::size_t>(mix(h));
}

std::size_t CaseFoldHash::operator()(std::string_view name) const {
    std::uint64_t h = seed;
    for (char c : name) {
        h = (h ^ static_cast<unsigned char>(ascii_lower(c))) * kPrime;
    }
    return static_cast<std::size_t>(mix(h));
}

// Names equal here must hash alike in CaseFoldHash, or a map would miss them; change both
// together.
bool CaseFoldEqual::operator()(std::string_view a, std::string_view b) const {
    return section::names_equal(a, b);
}

std::size_t SectionIdHash::operator()(SectionId id) const {
    return static_cast<std::size_t>(mix(id.value ^ seed));
}

} // namespace zev::config::file
