/*
 * Works on the spelling of both paths alone, so symbolic links are not considered. Both are walked
 * in step while their names agree, and the output is built from what is left of each.
 */
#include "path/relative_from_base.hpp"

#include <optional>
#include <string>

#include "path/components.hpp"
#include "path/path_buffer.hpp"

namespace zev::path {

MaybeOwnedPath relative_from_base(std::string_view path, std::string_view base) {
    if (base.empty()) {
        return MaybeOwnedPath::borrowed(path);
    }
    bool path_absolute = is_absolute(path);
    bool base_absolute = is_absolute(base);
    if (path.empty() ? base_absolute : path_absolute != base_absolute) {
        return MaybeOwnedPath::borrowed(path);
    }

    Components of_path(path);
    Components of_base(base);
    if (path_absolute && base_absolute) {
        of_path.next();
        of_base.next();
    }

    std::string out;
    std::optional<Component> held_back;
    bool matching = true;
    while (auto b = of_base.next()) {
        if (matching && b->kind == ComponentKind::Name) {
            auto p = of_path.next();
            if (p && p->kind == ComponentKind::Name && p->text == b->text) {
                continue;
            }
            matching = false;
            // This component is already taken from of_path, so it waits until each ".." is
            // written. For "a/b/c" against "a/x/y", b is held back, x and y give "../..", and the
            // result is "../../b/c".
            held_back = p;
        }
        push(out, "..");
    }
    if (held_back) {
        push(out, held_back->text);
    }
    while (auto p = of_path.next()) {
        push(out, p->text);
    }
    if (out.empty()) {
        out = ".";
    }
    return MaybeOwnedPath::owned(std::move(out));
}

} // namespace zev::path
