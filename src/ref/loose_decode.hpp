#pragma once

#include <string_view>

#include "error/result.hpp"
#include "hash/object_id.hpp"
#include "ref/entry.hpp"

namespace zev::ref {

// The content of a loose reference file: "ref: " and a full name, or an object
// id of `kind` at the very start.
Result<RefTarget> decode_loose_reference(std::string_view content, hash::HashKind kind);

} // namespace zev::ref
