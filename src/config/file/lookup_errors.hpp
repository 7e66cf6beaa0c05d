#pragma once

#include <source_location>

#include "error/error.hpp"

namespace zev::config {

// A NotFound lookup failure with the given text.
error::Error lookup_error(const char* text,
                          std::source_location loc = std::source_location::current());

// "The key does not exist in the requested section" (NotFound).
error::Error key_missing_error(std::source_location loc = std::source_location::current());

} // namespace zev::config
