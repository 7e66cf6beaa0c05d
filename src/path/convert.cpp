/*
 * Resolves ".." by text alone, without looking at symbolic links. The path is rebuilt in a buffer,
 * where a name is pushed and a ".." pops the last component. `normalize` wraps this for callers
 * that want an error in place of none.
 */
#include "path/convert.hpp"

#include <string>

#include "error/message.hpp"
#include "path/components.hpp"
#include "path/path_buffer.hpp"

namespace zev::path {

namespace {

bool has_parent_component(std::string_view path) {
    Components components(path);
    while (auto component = components.next()) {
        if (component->kind == ComponentKind::ParentDir) {
            return true;
        }
    }
    return false;
}

bool ends_in_current_dir(std::string_view path) {
    auto last = last_component(path);
    return last && last->kind == ComponentKind::CurDir;
}

} // namespace

std::optional<MaybeOwnedPath>
normalize_components(std::string_view path, std::string_view current_dir, bool ignore_failed_pop) {
    // The result borrows the caller's text, which must outlive it. Nothing else is tidied in this
    // case: "a//./b" stays as written.
    if (!has_parent_component(path)) {
        return MaybeOwnedPath::borrowed(path);
    }
    std::string buffer;
    bool current_dir_used = false;
    Components components(path);
    while (auto component = components.next()) {
        switch (component->kind) {
        case ComponentKind::ParentDir:
            // A "." is no directory to step out of. Without this loop "./.." would merely remove
            // the "." and never reach the current directory.
            while (ends_in_current_dir(buffer)) {
                pop(buffer);
            }
            if (buffer.empty()) {
                // The current directory is used up after one turn. If it is the relative "x",
                // "../.." empties the buffer a second time and yields none.
                if (current_dir_used) {
                    return std::nullopt;
                }
                push(buffer, current_dir);
                current_dir_used = true;
            }
            // Popping fails at the root. "/.." therefore stays "/" if failed pops are ignored, and
            // gives none otherwise.
            if (!pop(buffer) && !ignore_failed_pop) {
                return std::nullopt;
            }
            break;
        case ComponentKind::Root:
            push(buffer, "/");
            break;
        case ComponentKind::CurDir:
            push(buffer, ".");
            break;
        case ComponentKind::Name:
            push(buffer, component->text);
            break;
        }
    }
    bool relative = !is_absolute(path);
    // A relative path can cancel itself out, as "a/.." does, and then names the current directory.
    if (buffer.empty()) {
        return MaybeOwnedPath::owned(relative ? "." : "");
    }
    // The path left the current directory and came back: in "/x/y", "../y" builds "/x/y" and is
    // returned as ".".
    if (relative && components_equal(buffer, current_dir)) {
        return MaybeOwnedPath::owned(".");
    }
    return MaybeOwnedPath::owned(std::move(buffer));
}

namespace convert {

Result<MaybeOwnedPath> normalize(std::string_view path, std::string_view current_dir) {
    auto normalized = normalize_components(path, current_dir, true);
    if (!normalized) {
        return std::unexpected(
            error::Message("Cannot normalize a path after exhausting the current directory")
                .into_validation_error());
    }
    return std::move(*normalized);
}

} // namespace convert

} // namespace zev::path
