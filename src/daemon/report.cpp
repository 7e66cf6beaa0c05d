/*
 * Renders an error and its chain of sources as text ending in a newline, following source() until
 * it returns null. The causes are numbered only when there are at least two.
 */
#include "daemon/report.hpp"

#include <fmt/format.h>

namespace zev::daemon {

namespace {

// Appends `text` with every line after the first indented by `indent`.
void append_indented(std::string& out, std::string_view text, std::string_view indent) {
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        // On the last line end is npos, which makes substr take all that remains.
        out.append(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return;
        }
        out.push_back('\n');
        out.append(indent);
        start = end + 1;
    }
}

} // namespace

std::string exit_report(const error::ErrorObject& top) {
    std::string out = "Error: ";
    out.append(error::display_string(top));
    const error::ErrorObject* cause = top.source();
    if (cause != nullptr) {
        out.append("\n\nCaused by:");
        const bool several = cause->source() != nullptr;
        std::size_t index = 0;
        for (; cause != nullptr; cause = cause->source(), ++index) {
            out.push_back('\n');
            if (several) {
                // The index, counted from 0, fills five columns and ": " two more, so the seven
                // spaces align continuation lines with the first line's text.
                out.append(fmt::format("{:>5}: ", index));
                append_indented(out, error::display_string(*cause), "       ");
            } else {
                out.append("    ");
                append_indented(out, error::display_string(*cause), "    ");
            }
        }
    }
    out.push_back('\n');
    return out;
}

} // namespace zev::daemon
