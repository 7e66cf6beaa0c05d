#pragma once

#include <expected>
#include <string>

#include "error/io_error.hpp"

namespace zev::discover {

// The process's current directory.
std::expected<std::string, error::IoError> current_dir();

} // namespace zev::discover
