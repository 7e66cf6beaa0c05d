#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "error/io_error.hpp"

namespace zev::tempfile {

// Names one registered file; never handed out twice in a process.
using TempfileId = std::uint64_t;

// Creates an empty file at exactly `path` (which must not exist; its directory
// must), mode 0600 less the umask, and registers it in the process-wide
// registry. The I/O error's text is the system's text, " at path " and the
// quoted path.
error::IoResult<TempfileId> create_marker(std::string_view path);

// Deletes the file of `id` and forgets it; unknown ids and failures to delete
// are ignored.
void remove_tempfile(TempfileId id);

} // namespace zev::tempfile
