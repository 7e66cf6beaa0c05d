#pragma once

#include <string_view>

#include "path/maybe_owned_path.hpp"

namespace zev::path {

// `path` written relative to `base`: shared leading names dropped, one ".."
// per remaining base component, then the rest of `path`; "." when nothing
// is left. A path and a base of different kinds (absolute, relative) give
// the path itself.
MaybeOwnedPath relative_from_base(std::string_view path, std::string_view base);

} // namespace zev::path
