#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "error/formatter.hpp"

namespace zev::error {

// Attribute values. The three text kinds differ in how they are quoted.
struct StringValue {
    std::string text;
    friend bool operator==(const StringValue&, const StringValue&) = default;
};
struct BytesValue {
    std::string bytes;
    friend bool operator==(const BytesValue&, const BytesValue&) = default;
};
struct PathValue {
    std::string bytes;
    friend bool operator==(const PathValue&, const PathValue&) = default;
};
// The start of a long byte string and how many bytes of it were left out
// (`error/excerpt.hpp`); shown quoted like bytes, the cut marked.
struct ExcerptValue {
    std::string bytes;
    std::uint64_t omitted = 0;
    friend bool operator==(const ExcerptValue&, const ExcerptValue&) = default;
};

using Value = std::variant<bool, std::int64_t, std::uint64_t, double, StringValue, BytesValue,
                           PathValue, ExcerptValue>;

inline Value string_value(std::string_view text) {
    return StringValue{std::string(text)};
}
inline Value bytes_value(std::string_view bytes) {
    return BytesValue{std::string(bytes)};
}
inline Value path_value(std::string_view bytes) {
    return PathValue{std::string(bytes)};
}

void display_value(Formatter& f, const Value& value);
void debug_value(Formatter& f, const Value& value);

// The quoted forms: a text, a byte string (invalid bytes as lower-case \xNN)
// and a path (a text whose invalid bytes are upper-case \xNN).
void write_quoted_string(Formatter& f, std::string_view text);
void write_quoted_bytes(Formatter& f, std::string_view bytes);
void write_quoted_path(Formatter& f, std::string_view bytes);

std::string quoted_string(std::string_view text);
std::string quoted_bytes(std::string_view bytes);
std::string quoted_path(std::string_view bytes);

} // namespace zev::error
