#pragma once

#include <optional>
#include <source_location>
#include <string_view>

#include "error/result.hpp"
#include "path/maybe_owned_path.hpp"

namespace zev::path {

// Removes ".." components lexically; a relative path that runs out of
// components continues from `current_dir`, once. None when a ".." cannot be
// applied (unless `ignore_failed_pop`) or the path runs out a second time.
// A path without ".." is returned as the input itself.
std::optional<MaybeOwnedPath>
normalize_components(std::string_view path, std::string_view current_dir, bool ignore_failed_pop);

namespace convert {

// `normalize_components` that ignores a ".." above the root and reports a
// path that cannot be normalised as an error.
Result<MaybeOwnedPath> normalize(std::string_view path, std::string_view current_dir);

} // namespace convert

} // namespace zev::path
