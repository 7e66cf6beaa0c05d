#pragma once

#include <cstdint>

namespace zev::config_value {

// `core.logAllRefUpdates`: "always", a true or a false boolean. The
// reference store keeps it; nothing here writes reflogs.
enum class ReflogMode : std::uint8_t { Always, Enabled, Disabled };

} // namespace zev::config_value
