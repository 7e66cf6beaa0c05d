#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "config/file/file.hpp"
#include "config/file/source.hpp"
#include "config/source/options.hpp"
#include "error/result.hpp"

namespace zev::config {

// One configuration file to load and the source it stands for.
struct SourcePath {
    Source source = Source::Api;
    std::string path;
};

// Loads the files in order into one `File`: the first loaded becomes the
// result, later ones are appended at its end. Each gets metadata of its own
// (its path, its source, level 0, trust Full). Every path goes to
// `path_list`, also those skipped; a path loaded before (compared by
// components, so "a//b" is "a/b") is skipped, so a file named by two
// sources is read once under the first. Missing files are skipped; a file
// that cannot be read (or is not a regular file) fails with "The
// configuration file at \"...\" could not be read", or with
// `options.lenient` is skipped (unreadable) or read as empty (a failed
// read). A file that does not parse, or is larger than a configuration can
// be, fails with "Could not initialize configuration from a path" even
// when lenient. Includes are never followed here (`options.includes` is not
// used): they are resolved once over the whole configuration. None when no
// file was loaded.
Result<std::optional<File>> from_paths(std::span<const SourcePath> paths, std::string& buffer,
                                       const init::Options& options,
                                       std::vector<std::string>& path_list);

} // namespace zev::config
