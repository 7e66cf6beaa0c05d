/*
 * Resolves symbolic links with a work list instead of recursion. Each name is appended to the
 * resolved buffer and queried with lstat; when it is a link, the components of its target go onto
 * the same list ahead of those still pending. Two limits, on links followed and on names
 * processed, end the walk for link cycles and very long inputs.
 */
#include "path/realpath.hpp"

#include "error/result.hpp"
#include "utils/file_io.hpp"

#include <cerrno>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "error/exn.hpp"
#include "error/io_error.hpp"
#include "error/message.hpp"
#include "path/components.hpp"
#include "path/os_path.hpp"
#include "path/path_buffer.hpp"
#include "path/read_link.hpp"

namespace zev::path {

namespace {

using error::Message;

// Owns its text, because a link target is destroyed before the components queued from it are
// processed.
struct PendingComponent {
    ComponentKind kind;
    std::string text;
};

// The work list keeps the next component at its back.
void prepend_components(std::vector<PendingComponent>& work, std::string_view path) {
    auto components = split_components(path);
    // Pushed in reverse so that the first component is popped first: for "a/b", b goes in before
    // a.
    for (auto it = components.rbegin(); it != components.rend(); ++it) {
        work.push_back({it->kind, std::string(it->text)});
    }
}

} // namespace

Result<std::string> realpath(std::string_view path, std::string_view current_dir) {
    if (path.empty()) {
        return std::unexpected(Message("Empty is not a valid path").into_validation_error());
    }
    std::string resolved;
    if (!is_absolute(path)) {
        push(resolved, current_dir);
    }
    std::vector<PendingComponent> work;
    prepend_components(work, path);

    std::uint8_t links = 0;
    std::size_t steps = 0;
    while (!work.empty()) {
        PendingComponent component = std::move(work.back());
        work.pop_back();
        switch (component.kind) {
        case ComponentKind::Root:
            // An absolute piece replaces the buffer, so an absolute link target discards
            // everything resolved so far.
            push(resolved, "/");
            continue;
        case ComponentKind::CurDir:
            continue;
        case ComponentKind::ParentDir:
            // Links before the ".." are already resolved, so this goes to the real parent. At the
            // root it is an error, where the kernel would stay at "/".
            if (!pop(resolved)) {
                return std::unexpected(
                    Message("Ran out of path components while following parent component '..'")
                        .into_validation_error());
            }
            continue;
        case ComponentKind::Name:
            break;
        }

        push(resolved, component.text);
        // A buffer holding a NUL cannot be named to the kernel: it counts as a
        // failed query, like a name that does not exist.
        bool is_link = false;
        if (resolved.find('\0') == std::string::npos) {
            if (auto fits = check_os_path(resolved); !fits) {
                return take_error(fits);
            }
            struct stat status {};
            // A failed lstat, for a missing name or for denied access, counts as "not a link", and
            // the name stays as written.
            is_link = ::lstat(resolved.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
        }
        if (is_link) {
            ++links;
            // The 32nd link is still followed and the 33rd fails, so the 8-bit counter cannot
            // wrap.
            if (links > kMaxSymlinks) {
                return std::unexpected(
                    Message(
                        fmt::format("The maximum allowed number {} of symlinks in path is exceeded",
                                    static_cast<unsigned>(kMaxSymlinks)))
                        .into_validation_error());
            }
            auto target = read_link(resolved.c_str());
            if (!target) {
                return std::unexpected(error::Error::from_io_error(std::move(target.error())));
            }
            // A relative target starts from the directory holding the link, so the link's own name
            // is dropped: with /a/l pointing to "b", the buffer returns to /a. An absolute target
            // needs no pop, since its root component resets the buffer.
            if (!is_absolute(*target)) {
                pop(resolved);
            }
            prepend_components(work, *target);
        }
        // Only names reach this point, because the other kinds continue the loop earlier; name
        // 2049 is the first to fail.
        if (steps == kMaxResolveSteps) {
            return std::unexpected(
                Message(fmt::format("Cannot resolve symlinks in path with more than {} "
                                    "components (takes too long)",
                                    kMaxResolveSteps))
                    .into_validation_error());
        }
        ++steps;
    }
    return resolved;
}

Result<std::string> realpath(std::string_view path) {
    if (is_absolute(path)) {
        return realpath(path, "");
    }
    auto current_dir = utils::current_dir();
    if (!current_dir) {
        return std::unexpected(error::Error::from_io_error(std::move(current_dir.error())));
    }
    return realpath(path, *current_dir);
}

} // namespace zev::path
