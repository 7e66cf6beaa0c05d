#include "config/parse/error.hpp"

#include <fmt/format.h>

#include "bstr/utf8.hpp"
#include "config/parse/span.hpp"
#include "error/class_marker.hpp"
#include "error/excerpt.hpp"
#include "error/value.hpp"

namespace zev::config::parse {

namespace {

constexpr std::size_t kShownCharacters = 10;

// One character of the shown text: printable characters as they are, the
// quote and the backslash escaped, control characters (C0, DEL and C1) and
// bytes that are not UTF-8 as escapes, so that a file cannot write terminal
// controls into the user's terminal.
void append_escaped(std::string& out, std::string_view rest, bstr::Decoded c, std::size_t at) {
    if (!c.valid) {
        for (std::size_t i = 0; i < c.length; ++i) {
            out.append(fmt::format("\\x{:02x}", static_cast<unsigned char>(rest[at + i])));
        }
        return;
    }
    switch (c.code_point) {
    case U'\t':
        out.append("\\t");
        return;
    case U'\r':
        out.append("\\r");
        return;
    case U'\0':
        out.append("\\0");
        return;
    case U'\'':
        out.append("\\'");
        return;
    case U'\\':
        out.append("\\\\");
        return;
    default:
        break;
    }
    if (c.code_point < 0x20 || c.code_point == 0x7f) {
        out.append(fmt::format("\\x{:02x}", static_cast<unsigned>(c.code_point)));
    } else if (c.code_point >= 0x80 && c.code_point < 0xa0) {
        out.append(fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c.code_point)));
    } else {
        out.append(rest.substr(at, c.length));
    }
}

// The rest of the failing line, quoted and escaped, cut after ten characters
// with the number of bytes of the line left out: a repository's file must
// not write megabytes into every report.
void write_rest(error::Formatter& f, std::string_view rest) {
    error::LineExcerpt excerpt = error::line_excerpt(rest, kShownCharacters);
    std::string shown = "'";
    for (std::size_t offset = 0; offset < excerpt.shown.size();) {
        bstr::Decoded c = bstr::decode_one(excerpt.shown, offset);
        append_escaped(shown, excerpt.shown, c, offset);
        offset += c.length;
    }
    shown.push_back('\'');
    f.write(shown);
    f.write(error::omitted_note(excerpt.omitted));
}

} // namespace

std::string_view parse_node_word(ParseNode node) {
    switch (node) {
    case ParseNode::SectionHeader:
        return "section header";
    case ParseNode::Name:
        return "name";
    case ParseNode::Value:
        return "value";
    }
    return "unknown";
}

void Error::display(error::Formatter& f) const {
    if (const auto* parse = std::get_if<Parse>(&kind_)) {
        f.write(fmt::format("Got an unexpected token on line {} while trying to parse a {}: ",
                            parse->line_number + 1, parse_node_word(parse->last_attempted_parser)));
        write_rest(f, parse->parsed_until);
        return;
    }
    const auto& too_large = std::get<InputTooLarge>(kind_);
    f.write(fmt::format("Configuration input is {} bytes large, but at most {} bytes are supported",
                        too_large.actual, kSpanLimit));
}

void Error::debug(error::Formatter& f) const {
    f.write("Error { kind: ");
    if (const auto* parse = std::get_if<Parse>(&kind_)) {
        static constexpr std::string_view kNodeNames[] = {"SectionHeader", "Name", "Value"};
        f.write(fmt::format("Parse {{ line_number: {}, last_attempted_parser: {}, parsed_until: ",
                            parse->line_number,
                            kNodeNames[static_cast<std::size_t>(parse->last_attempted_parser)]));
        error::write_quoted_bytes(f, parse->parsed_until);
        f.write(" }");
    } else {
        f.write(
            fmt::format("InputTooLarge {{ actual: {} }}", std::get<InputTooLarge>(kind_).actual));
    }
    f.write(" }");
}

const error::ErrorObject* Error::source() const {
    return &error::ClassMarker::validation();
}

} // namespace zev::config::parse
