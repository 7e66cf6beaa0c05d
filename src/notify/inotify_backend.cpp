/*
 * Sets up inotify watches for a list of roots and decides which paths belong to them. create
 * resolves the roots into two tables, one of what was asked for and one of the directories to
 * watch, then installs the watches and confirms them with check_coverage. The path tests consult
 * the first table, while installation and coverage checks walk the second. Once coverage is lost,
 * the backend marks itself broken and tells the consumer through the queue.
 */
#include "notify/inotify_backend.hpp"
#include "error/result.hpp"
#include "notify/conflict.hpp"
#include "notify/limit_error.hpp"

#include <sys/inotify.h>
#include <sys/stat.h>

#include <cerrno>

#include "error/exn.hpp"
#include "error/message.hpp"
#include "path/canonical.hpp"
#include "path/components.hpp"

namespace zev::notify {

namespace {

// Merges repeated entries so that recursion wins: a path entered once with false and once with
// true ends up true in either order.
void enter(PathMap<bool>& table, std::string_view path, bool flag) {
    auto [it, inserted] = table.try_emplace(std::string(path), flag);
    if (!inserted) {
        it->second = it->second || flag;
    }
}

// The failure to create the inotify instance. EMFILE there is the per-user
// instance limit (one instance per daemon); the process's own descriptor
// limit, which a daemon's handful of descriptors does not reach, says so too.
error::Error instance_failure(int code) {
    error::Message top("could not create inotify instance");
    if (code == EMFILE) {
        return limit_reached(std::move(top), code, "instance", "fs.inotify.max_user_instances");
    }
    return error::raise_over(std::move(top), error::IoError::from_errno(code));
}

} // namespace

Result<InotifyBackend> InotifyBackend::create(std::span<const WatchRoot> roots,
                                              std::shared_ptr<QueueHandle> queue) {
    InotifyBackend backend;
    backend.queue_ = std::move(queue);
    for (const WatchRoot& root : roots) {
        // A NUL byte would cut the path short when it is handed on as a C string, so it is
        // rejected before resolving.
        auto canonical = has_nul(root.path)
                             ? error::IoResult<std::string>(std::unexpected(nul_byte_error()))
                             : path::canonicalize(root.path);
        if (!canonical) {
            return std::unexpected(error::raise_over(
                error::Message("could not resolve watched path " + path_text(root.path)),
                std::move(canonical.error())));
        }
        struct stat st {};
        if (::stat(canonical->c_str(), &st) != 0) {
            return std::unexpected(error::raise_over(
                error::Message("could not inspect watched path " + path_text(*canonical)),
                error::IoError::last_os_error()));
        }
        // Both tables use the canonical path, so roots reached through different symbolic links
        // share one entry.
        if (S_ISDIR(st.st_mode)) {
            enter(backend.root_table_, *canonical, root.recursive);
            enter(backend.watch_dir_table_, *canonical, root.recursive);
            continue;
        }
        // A file is watched through its parent directory. For /a/b.txt the root table gets
        // /a/b.txt and the watch table gets /a, both non-recursive unless another root already
        // made /a recursive.
        auto parent = path::parent(*canonical);
        if (!parent) {
            return std::unexpected(
                error::Message("a watched file has no parent directory").into_validation_error());
        }
        enter(backend.root_table_, *canonical, false);
        enter(backend.watch_dir_table_, *parent, false);
    }

    // Taken before the watches are installed, so that a mount appearing during installation shows
    // up as a difference in check_coverage.
    auto mounts = read_mount_table(backend.watch_dir_table_);
    if (!mounts) {
        return take_error(mounts);
    }
    backend.mounts_ = std::move(*mounts);

    // Non-blocking, so a read with nothing pending returns at once, and close-on-exec, so programs
    // started later do not inherit the descriptor.
    backend.inotify_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!backend.inotify_) {
        return std::unexpected(instance_failure(errno));
    }
    backend.read_buffer_ = std::make_unique<char[]>(kInotifyReadSize);
    backend.listing_buffer_ = std::make_unique<char[]>(kListingBufferSize);

    for (const auto& [dir, recursive] : backend.watch_dir_table_) {
        if (auto installed = backend.install_watches(dir, recursive); !installed) {
            return take_error(installed);
        }
    }
    backend.watches_.shrink_to_fit();
    // Runs last because a directory may have been replaced while the watches were being installed.
    if (auto covered = backend.check_coverage(); !covered) {
        return take_error(covered);
    }
    return backend;
}

Result<void> InotifyBackend::check_coverage() const {
    for (const auto& [dir, recursive] : watch_dir_table_) {
        auto entry = watches_.find(dir);
        if (!entry) {
            return std::unexpected(conflict("inotify root has no watch: " + path_text(dir)));
        }
        auto identity = verify_watched_dir(dir);
        if (!identity) {
            return take_error(identity);
        }
        // The path alone proves little: a directory deleted and created again under the same name
        // has a watch entry that belongs to the old one.
        if (*identity != watches_.identity(*entry)) {
            return std::unexpected(conflict("inotify root identity changed: " + path_text(dir)));
        }
    }
    auto now = read_mount_table(watch_dir_table_);
    if (!now) {
        return take_error(now);
    }
    if (*now != mounts_) {
        return std::unexpected(
            conflict("mounts changed within inotify coverage; reinstall watches"));
    }
    return {};
}

void InotifyBackend::lose_coverage(error::Error error) {
    broken_ = true;
    // The empty batch carries only the reset and the error. The error also marks the queue failed,
    // so a current handle's sync_point refuses until begin_watch clears that flag.
    queue_->push({}, ResetReason::CoverageLost, std::move(error));
}

std::optional<WatchedDir> InotifyBackend::watched_dir(std::string_view path) const {
    auto entry = watches_.find(path);
    if (!entry) {
        return std::nullopt;
    }
    return WatchedDir{.path = watches_.path(*entry), .identity = watches_.identity(*entry)};
}

bool InotifyBackend::has_recursive_ancestor(std::string_view path) const {
    // Starts at the parent, so the path's own entry is not considered. Non-recursive roots on the
    // way up are passed over, because a recursive one may lie above them.
    for (auto up = path::parent(path); up; up = path::parent(*up)) {
        auto root = root_table_.find(*up);
        if (root != root_table_.end() && root->second) {
            return true;
        }
    }
    return false;
}

// With a recursive root /a, the path /a/b/c.txt is accepted through its ancestor; if /a is not
// recursive, /a/x passes but /a/b/c.txt does not. For a file root /a/b.txt, events on siblings
// such as /a/c.txt are turned away, since /a is then only in the watch table.
bool InotifyBackend::should_queue(std::string_view path) const {
    if (root_table_.contains(path)) {
        return true;
    }
    auto up = path::parent(path);
    if (!up) {
        return false;
    }
    return root_table_.contains(*up) || has_recursive_ancestor(*up);
}

} // namespace zev::notify
