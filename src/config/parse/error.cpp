#include "config/parse/error.hpp"

#include <fmt/format.h>

#include "bstr/utf8.hpp"
#include "config/parse/span.hpp"
#include "error/class_marker.hpp"
#include "error/value.hpp"

namespace zev::config::parse {

namespace {

constexpr std::size_t kShownCharacters = 10;

void write_rest(error::Formatter& f, std::string_view rest) {
    if (!bstr::is_valid_utf8(rest)) {
        f.write(bstr::to_lossy_utf8(rest));
        return;
    }
    if (rest.size() <= kShownCharacters) {
        f.write(fmt::format("'{}'", rest));
        return;
    }
    std::size_t offset = 0;
    for (std::size_t shown = 0; shown < kShownCharacters && offset < rest.size(); ++shown) {
        offset += bstr::decode_one(rest, offset).length;
    }
    std::size_t omitted = 0;
    for (std::size_t at = offset; at < rest.size(); ++omitted) {
        at += bstr::decode_one(rest, at).length;
    }
    f.write(fmt::format("'{}' ... ({} characters omitted)", rest.substr(0, offset), omitted));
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
