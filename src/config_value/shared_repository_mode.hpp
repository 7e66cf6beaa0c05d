#pragma once

#include <cstdint>

namespace zev::config_value {

// `core.sharedRepository`: who may use a repository's new files. The opening
// hands it to the reference and object stores; nothing here creates files
// with it.
struct SharedRepositoryMode {
    enum class Kind : std::uint8_t { Umask, Group, Everybody, Permissions };

    Kind kind = Kind::Umask;
    // Only for `Permissions`: always a subset of octal 666.
    std::uint32_t permissions = 0;

    friend bool operator==(const SharedRepositoryMode&, const SharedRepositoryMode&) = default;
};

} // namespace zev::config_value
