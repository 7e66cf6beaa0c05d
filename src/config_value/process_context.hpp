#pragma once

#include <string>

#include "config_value/path.hpp"
#include "config_value/permission.hpp"
#include "error/result.hpp"

namespace zev::config_value {

// The interpolation context of the running process: the executable's
// directory as installation directory, the home directory when `home` allows
// reading it, and the password database for other users.
interpolate::Context process_context(Permission home);

// `Path::interpolate` with `process_context(home)`.
Result<std::string> interpolate_with_process_context(std::string value, Permission home);

} // namespace zev::config_value
