#include "notify/path_order.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "path/components.hpp"

namespace zev::notify {

namespace {

// The length of the prefix both paths share, eight bytes at a time where the
// byte order allows: the paths of one table share long prefixes, and this
// scan is most of a comparison's work.
std::size_t common_prefix(std::string_view a, std::string_view b) {
    std::size_t limit = std::min(a.size(), b.size());
    std::size_t common = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; common + sizeof(std::uint64_t) <= limit; common += sizeof(std::uint64_t)) {
            std::uint64_t x = 0;
            std::uint64_t y = 0;
            std::memcpy(&x, a.data() + common, sizeof x);
            std::memcpy(&y, b.data() + common, sizeof y);
            if (x != y) {
                // The lowest differing bit lies in the first differing byte.
                return common + static_cast<std::size_t>(std::countr_zero(x ^ y)) / 8;
            }
        }
    }
    while (common < limit && a[common] == b[common]) {
        ++common;
    }
    return common;
}

// Where both paths start to differ, backed up to the start of the component
// holding the difference: the components before it are the same bytes in
// both, so they split alike and cannot decide the order. Paths in one table
// mostly share long prefixes, so this skips most of the splitting.
std::size_t first_undecided(std::string_view a, std::string_view b) {
    std::size_t common = common_prefix(a, b);
    if (common == 0) {
        return 0;
    }
    std::size_t slash = a.rfind('/', common - 1);
    return slash == std::string_view::npos ? 0 : slash + 1;
}

} // namespace

bool PathLess::operator()(std::string_view a, std::string_view b) const {
    std::size_t start = first_undecided(a, b);
    path::Components left(a, start);
    path::Components right(b, start);
    for (;;) {
        auto l = left.next();
        auto r = right.next();
        if (!l || !r) {
            // A path sorts before the paths below it.
            return !l && r;
        }
        if (l->kind != r->kind) {
            return l->kind < r->kind;
        }
        // Of one kind, only names differ in their text.
        if (int order = l->text.compare(r->text); order != 0) {
            return order < 0;
        }
    }
}

} // namespace zev::notify
