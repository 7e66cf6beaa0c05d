#include "notify/path_order.hpp"

#include <cstdint>

namespace zev::notify {

namespace {

// The component model of path::Components, inlined: this comparison runs for
// every table look-up of every event.
// `End` sorts first, so that a path comes before the paths below it.
enum class Kind : std::uint8_t { End, Root, CurDir, ParentDir, Name };

struct Cursor {
    std::string_view path;
    std::size_t pos = 0;
    bool at_start = true;

    Kind next(std::string_view& text) {
        if (at_start) {
            at_start = false;
            if (!path.empty() && path.front() == '/') {
                pos = 1;
                return Kind::Root;
            }
            if (path == "." || path.starts_with("./")) {
                pos = 1;
                return Kind::CurDir;
            }
        }
        while (pos < path.size()) {
            if (path[pos] == '/') {
                ++pos;
                continue;
            }
            std::size_t end = path.find('/', pos);
            if (end == std::string_view::npos) {
                end = path.size();
            }
            text = path.substr(pos, end - pos);
            pos = end;
            if (text == ".") {
                continue;
            }
            return text == ".." ? Kind::ParentDir : Kind::Name;
        }
        return Kind::End;
    }
};

} // namespace

bool PathLess::operator()(std::string_view a, std::string_view b) const {
    Cursor left{a};
    Cursor right{b};
    for (;;) {
        std::string_view l_text;
        std::string_view r_text;
        Kind l = left.next(l_text);
        Kind r = right.next(r_text);
        if (l != r) {
            return l < r;
        }
        if (l == Kind::End) {
            return false;
        }
        if (l == Kind::Name && l_text != r_text) {
            return l_text < r_text;
        }
    }
}

} // namespace zev::notify
