#pragma once

#include <optional>
#include <string>

namespace zev::utils {

// One variable of the process's environment: a copy of its bytes, so that a
// later change of the environment cannot invalidate it; none when unset.
std::optional<std::string> env_var(const char* name);

} // namespace zev::utils
