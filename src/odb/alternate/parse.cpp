/*
 * Splits the content of an alternates file into paths by consuming a view from the front until it
 * is empty. Each round drops a comment, takes a quoted path or takes a plain line.
 */
#include "odb/alternate/parse.hpp"

#include <algorithm>

#include "odb/alternate/unquote.hpp"

namespace zev::odb::alternate {

std::vector<std::string> parse(std::string_view content) {
    std::vector<std::string> paths;
    std::string_view rest = content;
    auto take_line = [&rest]() {
        auto newline = rest.find('\n');
        std::string_view line = rest.substr(0, newline);
        rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
        return std::string(line);
    };
    while (!rest.empty()) {
        std::string path;
        if (rest.front() == '#') {
            auto newline = rest.find('\n');
            if (newline == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(newline + 1);
            continue;
        }
        if (rest.front() == '"') {
            // The unquoter gets the whole rest, not one line, so a quoted path may itself hold
            // line feeds.
            if (auto unquoted = unquote_c_style(rest)) {
                path = std::move(unquoted->bytes);
                // One byte past the closing quote, normally the line feed.
                rest.remove_prefix(std::min(rest.size(), unquoted->consumed + 1));
            } else {
                // Malformed quoting leaves `rest` untouched, so the line is taken raw, its opening
                // quote included.
                path = take_line();
            }
        } else {
            path = take_line();
        }
        // Blank lines and an empty pair of quotes name no path.
        if (!path.empty()) {
            paths.push_back(std::move(path));
        }
    }
    return paths;
}

} // namespace zev::odb::alternate
