/*
 * Turns an error and its causes into the text a failed command prints. The entries come from the
 * error library; the first becomes the headline and the others the cause list, with later lines of
 * a multi-line message indented to stay aligned.
 */
#include "cli/report.hpp"

#include <fmt/format.h>

#include "error/chain.hpp"

namespace zev::cli {

namespace {

// Appends `text` with every line after the first indented by `indent`.
void append_indented(std::string& out, std::string_view text, std::string_view indent) {
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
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
    std::vector<std::string> entries = error::report_entries(top);
    std::string out = "Error: ";
    out.append(entries.front());
    if (entries.size() > 1) {
        out.append("\n\nCaused by:");
        // Entry 0 is the headline, so three entries mean two causes; a lone cause gets no number.
        const bool several = entries.size() > 2;
        for (std::size_t index = 1; index < entries.size(); ++index) {
            out.push_back('\n');
            if (several) {
                // Numbering starts at 0: entry 1 prints as "    0: ", seven columns, which the
                // indent below matches.
                out.append(fmt::format("{:>5}: ", index - 1));
                append_indented(out, entries[index], "       ");
            } else {
                out.append("    ");
                append_indented(out, entries[index], "    ");
            }
        }
    }
    out.push_back('\n');
    return out;
}

} // namespace zev::cli
