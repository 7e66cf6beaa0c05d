#include "config/parse/normalize.hpp"

namespace zev::config::parse {

namespace {

bool is_value_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Whether `raw` reads as itself: no quotes, no escapes, and no white space
// that Git would drop or turn into a space.
bool reads_as_itself(std::string_view raw) {
    if (raw.empty()) {
        return true;
    }
    if (raw.front() == ' ' || raw.back() == ' ') {
        return false;
    }
    for (char c : raw) {
        if (c == '"' || c == '\\' || c == '\t' || c == '\r' || c == '\n') {
            return false;
        }
    }
    return true;
}

} // namespace

Normalized normalize(std::string_view raw) {
    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
        std::string_view inner = raw.substr(1, raw.size() - 2);
        if (inner.find_first_of("\"\\") == std::string_view::npos) {
            return Normalized(inner);
        }
    }
    if (reads_as_itself(raw)) {
        return Normalized(raw);
    }
    return Normalized(normalize_continued(std::span<const std::string_view>(&raw, 1)));
}

std::string normalize_continued(std::span<const std::string_view> parts) {
    std::string out;
    bool in_quotes = false;
    // White space outside quotes counts once something was written, and is
    // written as spaces only when more follows; the backslash of a line
    // continuation counts as more.
    std::size_t pending_spaces = 0;
    for (std::size_t part = 0; part < parts.size(); ++part) {
        std::string_view raw = parts[part];
        for (std::size_t i = 0; i < raw.size(); ++i) {
            char c = raw[i];
            if (!in_quotes && is_value_space(c)) {
                if (!out.empty()) {
                    ++pending_spaces;
                }
                continue;
            }
            out.append(pending_spaces, ' ');
            pending_spaces = 0;
            if (c == '"') {
                in_quotes = !in_quotes;
                continue;
            }
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (i + 1 == raw.size()) {
                break;
            }
            char escaped = raw[++i];
            switch (escaped) {
            case 'b':
                out.push_back('\b');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 't':
                out.push_back('\t');
                break;
            default:
                out.push_back(escaped);
                break;
            }
        }
        if (part + 1 < parts.size()) {
            out.append(pending_spaces, ' ');
            pending_spaces = 0;
        }
    }
    return out;
}

} // namespace zev::config::parse
