#pragma once

#include <string>

#include "error/result.hpp"

namespace zev::discover {

// Whether `git_dir` holds the reference "HEAD", looked up as a partial name
// the way a reference store without packed references would: a readable
// "HEAD" file counts whatever it holds; a "HEAD" found only under "refs/"
// is corruption. Only regular files are read, each at most 64 KiB.
Result<void> check_head_reference(const std::string& git_dir);

} // namespace zev::discover
