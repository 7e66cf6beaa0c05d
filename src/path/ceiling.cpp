/*
 * Measures how deep a directory lies below a ceiling by comparing path components. The ceiling is
 * made absolute first, and `dir` is used as given.
 */
#include "path/ceiling.hpp"

#include <string>

#include "path/components.hpp"
#include "path/convert.hpp"
#include "path/path_buffer.hpp"

namespace zev::path {

std::optional<std::size_t> depth_below_ceiling(std::string_view current_dir, std::string_view dir,
                                               std::string_view ceiling) {
    auto normalized = normalize_components(ceiling, current_dir, false);
    if (!normalized) {
        return std::nullopt;
    }
    std::string absolute_ceiling = std::move(*normalized).into_string();
    // A ceiling without ".." comes back unchanged and may still be relative. With current
    // directory "/a/b", "../x" is already "/a/x" here, while "x" still needs the join.
    if (!is_absolute(absolute_ceiling)) {
        std::string joined = join(current_dir, absolute_ceiling);
        auto renormalized = normalize_components(joined, current_dir, false);
        if (!renormalized) {
            return std::nullopt;
        }
        absolute_ceiling = std::move(*renormalized).into_string();
    }
    auto remainder = lies_below(dir, absolute_ceiling);
    if (!remainder) {
        return std::nullopt;
    }
    std::size_t depth = count_components(*remainder);
    // Equal paths leave an empty remainder. For "/a/b/c" below "/a" the remainder is "b/c" and the
    // depth 2.
    if (depth == 0) {
        return std::nullopt;
    }
    return depth;
}

} // namespace zev::path
