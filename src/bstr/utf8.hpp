#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Byte strings that are usually, but not necessarily, UTF-8.
namespace zev::bstr {

// One step of decoding: a scalar value and the bytes it took, or, for bytes
// that are not valid UTF-8, `valid == false` and the length of the maximal
// invalid subpart (at least 1).
struct Decoded {
    char32_t code_point = 0;
    std::size_t length = 0;
    bool valid = false;
};

Decoded decode_one(std::string_view bytes, std::size_t offset);

bool is_valid_utf8(std::string_view bytes);

// The offset of the first byte that does not belong to valid UTF-8, or
// nothing when all of `bytes` is valid.
std::optional<std::size_t> first_invalid_utf8(std::string_view bytes);

// The text with each invalid sequence replaced by U+FFFD.
std::string to_lossy_utf8(std::string_view bytes);

void append_utf8(std::string& out, char32_t code_point);

} // namespace zev::bstr
