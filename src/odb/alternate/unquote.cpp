/*
 * Decodes one C-style quoted string in a single pass and reports how much input it took. Plain
 * bytes are copied, and a backslash starts either a one-letter escape or three octal digits;
 * anything else after it rejects the whole string.
 */
#include "odb/alternate/unquote.hpp"

namespace zev::odb::alternate {

namespace {

bool is_octal(char c) {
    return c >= '0' && c <= '7';
}

std::optional<char> simple_escape(char c) {
    switch (c) {
    case '"':
        return '"';
    case '\\':
        return '\\';
    case 'a':
        return '\a';
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    case 'v':
        return '\v';
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<Unquoted> unquote_c_style(std::string_view input) {
    if (input.size() < 2 || input.front() != '"') {
        return std::nullopt;
    }
    Unquoted out;
    std::size_t pos = 1;
    while (pos < input.size()) {
        char c = input[pos++];
        if (c == '"') {
            // `pos` is already past the closing quote, so both quotes count: "a" gives 3.
            out.consumed = pos;
            return out;
        }
        if (c != '\\') {
            out.bytes.push_back(c);
            continue;
        }
        if (pos >= input.size()) {
            return std::nullopt;
        }
        char escaped = input[pos++];
        if (auto simple = simple_escape(escaped)) {
            out.bytes.push_back(*simple);
            continue;
        }
        // A first digit of at most 3 keeps the value within one byte (\377 is 255), and the size
        // check comes before the two look-aheads. For example, \303 gives 3 * 64 + 0 * 8 + 3 =
        // 195.
        if (escaped < '0' || escaped > '3' || input.size() - pos < 2 || !is_octal(input[pos]) ||
            !is_octal(input[pos + 1])) {
            return std::nullopt;
        }
        int value = (escaped - '0') * 64 + (input[pos] - '0') * 8 + (input[pos + 1] - '0');
        out.bytes.push_back(static_cast<char>(value));
        pos += 2;
    }
    return std::nullopt;
}

} // namespace zev::odb::alternate
