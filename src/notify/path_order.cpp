#include "notify/path_order.hpp"

#include <algorithm>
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

// Where both paths start to differ, backed up to the start of the component
// holding the difference: the components before it are the same bytes in
// both, so they split alike and cannot decide the order. Paths in one table
// mostly share long prefixes, so this skips most of the splitting.
std::size_t first_undecided(std::string_view a, std::string_view b) {
    std::size_t common = 0;
    std::size_t limit = std::min(a.size(), b.size());
    while (common < limit && a[common] == b[common]) {
        ++common;
    }
    if (common == 0) {
        return 0;
    }
    std::size_t slash = a.rfind('/', common - 1);
    return slash == std::string_view::npos ? 0 : slash + 1;
}

} // namespace

bool PathLess::operator()(std::string_view a, std::string_view b) const {
    std::size_t start = first_undecided(a, b);
    Cursor left{a, start, start == 0};
    Cursor right{b, start, start == 0};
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
