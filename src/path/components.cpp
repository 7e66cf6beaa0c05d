/*
 * Answers questions about paths by stepping a Components cursor over their text, so that repeated
 * slashes and inner "." pieces make no difference. The file system is not consulted. Returned
 * views point into the path argument, whose text must outlive them.
 */
#include "path/components.hpp"

namespace zev::path {

std::vector<Component> split_components(std::string_view path) {
    std::vector<Component> out;
    Components components(path);
    while (auto component = components.next()) {
        out.push_back(*component);
    }
    return out;
}

std::size_t count_components(std::string_view path) {
    std::size_t count = 0;
    Components components(path);
    while (components.next()) {
        ++count;
    }
    return count;
}

std::optional<Component> last_component(std::string_view path) {
    std::optional<Component> last;
    Components components(path);
    while (auto component = components.next()) {
        last = component;
    }
    return last;
}

bool components_equal(std::string_view a, std::string_view b) {
    Components left(a);
    Components right(b);
    for (;;) {
        auto l = left.next();
        auto r = right.next();
        // Both cursors advance together, so the paths are equal only if they run out in the same
        // round.
        if (!l || !r) {
            return !l && !r;
        }
        if (*l != *r) {
            return false;
        }
    }
}

std::optional<std::string_view> lies_below(std::string_view path, std::string_view base) {
    Components of_path(path);
    Components of_base(base);
    while (auto b = of_base.next()) {
        auto p = of_path.next();
        // Whole components are compared, so "/a/bc" does not lie below "/a/b".
        if (!p || *p != *b) {
            return std::nullopt;
        }
    }
    auto rest = of_path.next();
    if (!rest) {
        return path.substr(path.size());
    }
    // Component texts are views into `path`, so the pointer difference is an offset: for "/a//b/c"
    // and base "/a" it is 4, which leaves "b/c".
    return path.substr(static_cast<std::size_t>(rest->text.data() - path.data()));
}

std::optional<std::string_view> parent(std::string_view path) {
    std::optional<Component> before_last;
    std::optional<Component> last;
    Components components(path);
    while (auto component = components.next()) {
        before_last = last;
        last = component;
    }
    if (!last || last->kind == ComponentKind::Root) {
        return std::nullopt;
    }
    if (!before_last) {
        // A single relative component has the empty path as its parent, which differs from none.
        return path.substr(0, 0);
    }
    // Cutting right after the component before the last drops the separators too: "a//b/" gives
    // "a".
    auto end =
        static_cast<std::size_t>(before_last->text.data() - path.data()) + before_last->text.size();
    return path.substr(0, end);
}

} // namespace zev::path
