#pragma once

#include <compare>
#include <cstdint>

namespace zev::config {

// A section's number within its `File`: given from a counter that only
// grows, so a larger id means a section added later. Never reused.
struct SectionId {
    std::uint64_t value = 0;

    friend auto operator<=>(const SectionId&, const SectionId&) = default;
};

} // namespace zev::config
