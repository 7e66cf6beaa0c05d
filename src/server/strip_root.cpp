/*
 * Turns a path below a root into its relative form, or nullopt when it lies elsewhere.
 */
#include "server/strip_root.hpp"

#include "path/components.hpp"

namespace zev::server {

std::optional<std::string_view> strip_root(std::string_view path, std::string_view root) {
    auto rest = path::lies_below(path, root);
    if (!rest) {
        return std::nullopt;
    }
    std::string_view trimmed = *rest;
    while (!trimmed.empty() && trimmed.front() == '/') {
        trimmed.remove_prefix(1);
    }
    // With root "/repo", "/repo/src/" becomes "src"; separators inside the remainder stay.
    while (!trimmed.empty() && trimmed.back() == '/') {
        trimmed.remove_suffix(1);
    }
    return trimmed;
}

} // namespace zev::server
