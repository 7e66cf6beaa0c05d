#pragma once

#include <cstdint>
#include <source_location>
#include <string>

#include "config/file/file.hpp"
#include "config/file/metadata.hpp"
#include "config/parse/error.hpp"
#include "config/source/options.hpp"
#include "error/result.hpp"

namespace zev::config {

// A `File` from the configuration text in `buffer`, every section sharing
// one record of `meta`; then its includes are resolved with
// `options.includes` (callers pass the no-follow setting, which returns at
// once). The file keeps its own copy of the text, so the buffer can be
// reused, and is, for included files. Fails with "Could not parse
// configuration" over the parse error, or with an include error unchanged.
Result<File> from_bytes_owned(std::string& buffer, file::Metadata meta,
                              const init::Options& options,
                              std::source_location loc = std::source_location::current());

// The failure that parsing a text of `size` bytes would give, for files
// refused by their size before they are read.
error::Error too_large_failure(std::uint64_t size,
                               std::source_location loc = std::source_location::current());

} // namespace zev::config
