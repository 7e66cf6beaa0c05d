/*
 * Makes a long socket path usable by going through a symlink in a short private directory. Only
 * the endpoint's parent is resolved and linked, so the socket itself need not exist yet, which
 * binding relies on.
 */
#include "ipc/short_path.hpp"

#include <unistd.h>

#include "error/result.hpp"
#include "path/canonical.hpp"
#include "path/components.hpp"
#include "path/path_buffer.hpp"

namespace zev::ipc {
namespace {

using error::IoError;
using error::IoErrorKind;

} // namespace

// "/srv/repo/sock" gives the parent "/srv/repo" and the name "sock"; "/srv/.." has a parent but no
// name.
PathSplit split_parent_and_name(std::string_view path) {
    PathSplit split;
    if (auto parent = path::parent(path)) {
        split.parent = std::string(*parent);
    }
    if (auto last = path::last_component(path); last && last->kind == path::ComponentKind::Name) {
        split.name = std::string(last->text);
    }
    return split;
}

error::IoResult<ShortSocketPath> ShortSocketPath::create(std::string_view endpoint) {
    PathSplit split = split_parent_and_name(endpoint);
    if (!split.parent) {
        return std::unexpected(
            IoError::with_message(IoErrorKind::InvalidInput, "socket has no parent"));
    }
    if (!split.name) {
        return std::unexpected(
            IoError::with_message(IoErrorKind::InvalidInput, "socket has no filename"));
    }
    // Always "/tmp": TMPDIR may itself be long.
    auto dir = tempfile::TempDir::create("/tmp", "zev-fsm-");
    if (!dir) {
        return std::unexpected(std::move(dir.error()).into_io_error_inferring_kind());
    }
    // The link's target must be absolute: a relative one would be looked up from the temporary
    // directory, not the working directory.
    auto parent = path::canonicalize(*split.parent);
    if (!parent) {
        return take_error(parent);
    }
    std::string link = path::join(dir->path(), "parent");
    if (::symlink(parent->c_str(), link.c_str()) != 0) {
        return std::unexpected(IoError::last_os_error());
    }
    std::string socket_path = path::join(link, *split.name);
    // The directory moves into the result, so the path works only while the returned object lives.
    return ShortSocketPath(std::move(*dir), std::move(socket_path));
}

} // namespace zev::ipc
