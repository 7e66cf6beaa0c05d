#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/file/section_id.hpp"

namespace zev::config::file {

// A fresh random key for one hash map.
std::uint64_t new_hash_seed();

// Exact bytes, keyed.
struct BytesHash {
    using is_transparent = void;
    std::uint64_t seed = new_hash_seed();
    std::size_t operator()(std::string_view bytes) const;
};

// Section names: ASCII letters folded to lower case before hashing, so the
// hash agrees with `CaseFoldEqual`.
struct CaseFoldHash {
    using is_transparent = void;
    std::uint64_t seed = new_hash_seed();
    std::size_t operator()(std::string_view name) const;
};

struct CaseFoldEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

struct SectionIdHash {
    std::uint64_t seed = new_hash_seed();
    std::size_t operator()(SectionId id) const;
};

} // namespace zev::config::file
