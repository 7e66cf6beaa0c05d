#pragma once

#include <string>
#include <string_view>

// Building paths in an owned byte buffer.
namespace zev::path {

// An absolute piece replaces the buffer; otherwise "/" is added when the
// buffer is non-empty and does not end in one, then the piece.
void push(std::string& buffer, std::string_view piece);

// Truncates the buffer to its parent (see `parent`); false, and nothing
// changed, for "/" and the empty buffer.
bool pop(std::string& buffer);

// A copy of `base` with `path` pushed.
std::string join(std::string_view base, std::string_view path);

} // namespace zev::path
