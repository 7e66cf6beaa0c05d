/*
 * Renders attribute values and quoted text for messages. The public quoting functions all end in
 * write_quoted, which decodes the input one UTF-8 character at a time and escapes according to a
 * mode; the string-returning variants run the same writers over a local buffer. display_value
 * picks the writer by the type held in the variant, and debug_value wraps that output in the
 * type's name.
 */
#include "error/value.hpp"

#include <fmt/format.h>

#include "bstr/utf8.hpp"
#include "error/excerpt.hpp"

namespace zev::error {

namespace {

// Covers the ASCII controls, DEL and the range 0x80 to 0x9F.
bool is_control(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// Characters that print nothing visible: controls, separators of lines and
// paragraphs, and the zero-width and bidirectional formatting characters.
bool is_unprintable(char32_t cp) {
    // The mask test catches the last two code points of every plane, which are noncharacters:
    // 0x1FFFE & 0xFFFE is 0xFFFE, and so is 0x1FFFF & 0xFFFE.
    return is_control(cp) || cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) ||
           (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF ||
           (cp >= 0xFFF9 && cp <= 0xFFFB) || (cp & 0xFFFE) == 0xFFFE ||
           (cp >= 0xE0000 && cp <= 0xE007F);
}

// The mode decides how invalid bytes, single quotes and ASCII controls are written; everything
// else is the same for all three.
enum class Mode { String, Bytes, Path };

void write_quoted(Formatter& f, std::string_view bytes, Mode mode) {
    f.write('"');
    for (std::size_t i = 0; i < bytes.size();) {
        bstr::Decoded d = bstr::decode_one(bytes, i);
        if (!d.valid) {
            // Each invalid byte is written separately, so in the two hex modes none is lost.
            // String mode puts one U+FFFD in place of each, and the original value can no longer
            // be read back.
            for (std::size_t k = 0; k < d.length; ++k) {
                auto byte = static_cast<unsigned char>(bytes[i + k]);
                if (mode == Mode::Path) {
                    f.write(fmt::format("\\x{:02X}", byte));
                } else if (mode == Mode::Bytes) {
                    f.write(fmt::format("\\x{:02x}", byte));
                } else {
                    f.write("\xEF\xBF\xBD");
                }
            }
            i += d.length;
            continue;
        }
        char32_t cp = d.code_point;
        // The short escapes come first; otherwise tab, newline, carriage return and NUL would fall
        // into the numeric forms below.
        switch (cp) {
        case '"':
            f.write("\\\"");
            break;
        case '\\':
            f.write("\\\\");
            break;
        case '\0':
            f.write("\\0");
            break;
        case '\t':
            f.write("\\t");
            break;
        case '\r':
            f.write("\\r");
            break;
        case '\n':
            f.write("\\n");
            break;
        case '\'':
            f.write(mode == Mode::Bytes ? "\\'" : "'");
            break;
        default:
            if (mode == Mode::Bytes && cp < 0x80 && is_control(cp)) {
                f.write(fmt::format("\\x{:02x}", static_cast<unsigned>(cp)));
            } else if (is_unprintable(cp)) {
                f.write(fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp)));
            } else {
                // Copies the original bytes of the character, so nothing has to be encoded again.
                f.write(bytes.substr(i, d.length));
            }
        }
        i += d.length;
    }
    f.write('"');
}

template <class T> std::string quoted_with(std::string_view bytes, T writer) {
    std::string out;
    Formatter f{out};
    writer(f, bytes);
    return out;
}

} // namespace

void write_quoted_string(Formatter& f, std::string_view text) {
    write_quoted(f, text, Mode::String);
}
void write_quoted_bytes(Formatter& f, std::string_view bytes) {
    write_quoted(f, bytes, Mode::Bytes);
}
void write_quoted_path(Formatter& f, std::string_view bytes) {
    write_quoted(f, bytes, Mode::Path);
}

std::string quoted_string(std::string_view text) {
    return quoted_with(text, write_quoted_string);
}
std::string quoted_bytes(std::string_view bytes) {
    return quoted_with(bytes, write_quoted_bytes);
}
std::string quoted_path(std::string_view bytes) {
    return quoted_with(bytes, write_quoted_path);
}

void display_value(Formatter& f, const Value& value) {
    // The branches use if constexpr because the lambda is compiled for every alternative, and
    // numbers have no text or bytes member. The last branch takes the integers and the double.
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                f.write(v ? "true" : "false");
            } else if constexpr (std::is_same_v<T, StringValue>) {
                write_quoted_string(f, v.text);
            } else if constexpr (std::is_same_v<T, BytesValue>) {
                write_quoted_bytes(f, v.bytes);
            } else if constexpr (std::is_same_v<T, PathValue>) {
                write_quoted_path(f, v.bytes);
            } else if constexpr (std::is_same_v<T, ExcerptValue>) {
                write_quoted_bytes(f, v.bytes);
                // The note follows the closing quote, so it cannot be mistaken for part of the
                // data.
                f.write(omitted_note(v.omitted));
            } else {
                f.write(fmt::format("{}", v));
            }
        },
        value);
}

void debug_value(Formatter& f, const Value& value) {
    // Indexed by the variant's position, so the names must stay in the order of the alternatives
    // in Value, and a new alternative needs a name here. An unsigned 5 has index 2 and prints as
    // U64(5).
    static constexpr const char* kNames[] = {"Bool",   "I64",   "U64",  "F64",
                                             "String", "Bytes", "Path", "Excerpt"};
    f.write(kNames[value.index()]);
    f.write('(');
    display_value(f, value);
    f.write(')');
}

} // namespace zev::error
