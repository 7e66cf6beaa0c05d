#pragma once

#include <optional>
#include <string>
#include <string_view>

// Bringing decomposed names (a base letter followed by combining marks, as
// some filesystems store them) into precomposed form.
//
// Both operations answer "nothing" when the input is already its own result
// (ASCII, already composed, or outside what they handle); nothing is
// allocated then. A caller that owns the string replaces it only when told:
//     if (auto composed = compose_bytes_to_nfc(path)) path = std::move(*composed);
//
// The composition follows the data of Unicode normalization form C but does
// not reorder combining marks, and leaves alone any string (or, for bytes,
// any path component) that holds a code point beyond the Basic Multilingual
// Plane.
namespace zev::unicode {

// `text` is UTF-8; a text that is not comes back unchanged.
std::optional<std::string> compose_to_nfc(std::string_view text);

// For paths and reference names, which need not be UTF-8: bytes that are not
// valid UTF-8 come back unchanged; components holding a code point beyond
// the Basic Multilingual Plane stay as they are and the others are composed.
std::optional<std::string> compose_bytes_to_nfc(std::string_view bytes);

} // namespace zev::unicode
