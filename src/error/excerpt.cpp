/*
 * Cuts long input down to the start of its first line and counts the bytes left out.
 */
#include "error/excerpt.hpp"

#include <fmt/format.h>

#include "bstr/utf8.hpp"

namespace zev::error {

LineExcerpt line_excerpt(std::string_view bytes, std::size_t characters) {
    // Without an LF, find() returns npos and substr() keeps the whole input.
    std::string_view line = bytes.substr(0, bytes.find('\n'));
    std::size_t offset = 0;
    for (std::size_t count = 0; count < characters && offset < line.size(); ++count) {
        // The offset moves by whole decoded sequences, so a multi-byte character is not split.
        offset += bstr::decode_one(line, offset).length;
    }
    return LineExcerpt{line.substr(0, offset), line.size() - offset};
}

std::string omitted_note(std::size_t omitted) {
    return omitted == 0 ? std::string() : fmt::format(" ... ({} bytes omitted)", omitted);
}

Value excerpt_value(std::string_view bytes, std::size_t characters) {
    LineExcerpt excerpt = line_excerpt(bytes, characters);
    return ExcerptValue{std::string(excerpt.shown), excerpt.omitted};
}

} // namespace zev::error
