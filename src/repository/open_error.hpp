#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "error/result.hpp"

namespace zev::repository {

// "\"<path>\" does not appear to be a git repository" (NotFound) over why
// the directory was rejected.
error::Error not_a_repository(error::Error cause, std::string_view path,
                              std::source_location loc = std::source_location::current());

// "Repository configuration could not be loaded" over why the repository's
// own configuration, the whole configuration or a setting read from it
// failed.
error::Error configuration_not_loaded(error::Error cause,
                                      std::source_location loc = std::source_location::current());

// `path` joined onto `current_dir`; an error when that is still relative.
Result<std::string>
make_absolute_with_captured_dir(std::string_view path, std::string_view current_dir,
                                std::source_location loc = std::source_location::current());

} // namespace zev::repository
