#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"

namespace zev::odb::alternate {

// The alternate object directories reachable from `objects_dir` through
// "info/alternates" files, depth first in file order, each once; relative
// entries are taken from `objects_dir`, whichever file names them. The
// objects directory itself is not listed. A directory that leads back to one
// on its own way fails with the `Cycle` error.
Result<std::vector<std::string>> resolve(std::string_view objects_dir,
                                         std::string_view current_dir);

} // namespace zev::odb::alternate
