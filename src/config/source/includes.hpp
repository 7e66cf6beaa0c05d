#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/file/file.hpp"
#include "config/source/options.hpp"
#include "error/result.hpp"

namespace zev::config {

// Follows the `include` and `includeIf` sections of `target`, in section
// order, and inserts each included file's sections directly after the
// section that named it; several paths of one section are inserted in
// value order, so the last one wins as in Git. Section names compare
// without case (`[Include]`, `[INCLUDEIF "..."]` are followed).
//
// Relative paths are taken from the directory of the file holding the
// section. A path whose status cannot be read, or that names anything but a
// regular file (a directory, a named pipe, a device, a dangling link), is
// skipped like a missing file, without being opened; a regular file that
// cannot be read is an error. Included sections keep the
// source and trust of the section that named them, one level deeper.
// Included files are resolved recursively; reaching `max_depth` stops, or
// with `error_at_max_depth` fails ("The maximum allowed length ... is
// exceeded"), which also ends include cycles. `remotes` (none: the target
// itself) is where "hasconfig:remote.*.url:" conditions look; it is passed
// down unchanged. `buffer` is reused for every file read; `observer` sees
// every candidate path. On failure the target may already hold the
// sections of earlier includes.
Result<void> resolve_includes(File& target, const File* remotes, std::uint8_t depth,
                              std::string& buffer, const init::Options& options,
                              const IncludePathObserver& observer);

} // namespace zev::config
