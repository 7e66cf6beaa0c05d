#pragma once

#include "error/error.hpp"

namespace zev::cli {

// A refusal of another user's repository followed by what Git tells the user
// to do about it: the command line that adds the refused path to the global
// `safe.directory` list. Any other failure is returned unchanged.
error::Error with_safe_directory_hint(error::Error failure);

} // namespace zev::cli
