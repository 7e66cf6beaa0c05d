#pragma once

#include <string>

#include "error/result.hpp"

namespace zev::discover {

// Whether `git_dir` holds the reference "HEAD", looked up as a partial name
// through a reference store without packed references: a "HEAD" whose
// content does not decode still counts; a "HEAD" found only under "refs/" is
// corruption. Only regular files are read, each with a bound.
Result<void> check_head_reference(const std::string& git_dir);

} // namespace zev::discover
