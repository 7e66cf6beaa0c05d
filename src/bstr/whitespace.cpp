/*
 * Trims by taking one whole white-space character at a time off either end until none matches. The
 * results are views into the caller's bytes, so nothing is copied and they live no longer than
 * that text.
 */
#include "bstr/whitespace.hpp"

#include <array>
#include <span>

namespace zev::bstr {

namespace {

// The White_Space characters outside ASCII, UTF-8 encoded.
constexpr std::array<std::string_view, 19> kWideSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

// The range from tab to carriage return also covers line feed, vertical tab and form feed.
bool is_ascii_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The length of the white-space character that starts (or ends) `bytes`, or 0.
std::size_t space_length(std::string_view bytes, bool at_end) {
    // `front` and `back` need at least one byte; both trimming loops check for that first.
    if (is_ascii_space(at_end ? bytes.back() : bytes.front())) {
        return 1;
    }
    // Each entry begins with a lead byte, so a match at the end is a complete character and never
    // the tail of another one.
    for (std::string_view space : kWideSpaces) {
        if (at_end ? bytes.ends_with(space) : bytes.starts_with(space)) {
            return space.size();
        }
    }
    return 0;
}

// `bytes` without the white space at its start.
std::string_view trim_start_whitespace(std::string_view bytes) {
    while (!bytes.empty()) {
        std::size_t length = space_length(bytes, false);
        if (length == 0) {
            break;
        }
        bytes.remove_prefix(length);
    }
    return bytes;
}

} // namespace

std::string_view trim_end_whitespace(std::string_view bytes) {
    while (!bytes.empty()) {
        std::size_t length = space_length(bytes, true);
        if (length == 0) {
            break;
        }
        bytes.remove_suffix(length);
    }
    return bytes;
}

std::string_view trim_whitespace(std::string_view bytes) {
    return trim_end_whitespace(trim_start_whitespace(bytes));
}

} // namespace zev::bstr
