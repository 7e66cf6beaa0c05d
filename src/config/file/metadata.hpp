#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/file/source.hpp"

namespace zev::config::file {

// Where the sections of one configuration file came from. Shared (by
// reference counting) between a `File` and every section read from it, so
// that a combined configuration still knows each value's origin.
struct Metadata {
    // Absent for configuration that did not come from a file.
    std::optional<std::string> path;
    Source source = Source::Api;
    // 0 for a file loaded directly, one more per include.
    std::uint8_t level = 0;
    config_value::Trust trust = config_value::Trust::Full;

    friend bool operator==(const Metadata&, const Metadata&) = default;
};

} // namespace zev::config::file
