#pragma once

#include <string>

#include "config/file/file.hpp"
#include "config/file/source.hpp"
#include "error/result.hpp"

namespace zev::config {

// One configuration file of the repository ("config", "config.worktree")
// as a `File` whose metadata names the path, `source`, `trust` and level 0;
// includes are not followed (see `load_standard_sources`). A missing file
// gives an empty `File` with that metadata. A file that exists but cannot
// be read, or is not a regular file, fails with "Could not read
// configuration file at \"...\"", or with `lenient` gives an empty `File`.
// A file that does not parse, or is too large, fails with "Could not parse
// configuration" even when lenient. `buffer` is reused for the read.
Result<File> load_config(std::string path, std::string& buffer, Source source,
                         config_value::Trust trust, bool lossy, bool lenient);

} // namespace zev::config
