/*
 * Takes one batch of inotify records and turns it into change events for the queue. Each record's
 * watch number is looked up in the watch table to rebuild the full path, and a new directory below
 * a recursive watch gets watches of its own on the way. Whatever makes the watch set doubtful is
 * kept in one pending error; the batch then goes out with a reset and the backend turns broken,
 * after which later batches are read and dropped.
 */
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "error/exn.hpp"
#include "error/message.hpp"
#include "notify/conflict.hpp"
#include "notify/inotify_backend.hpp"
#include "path/components.hpp"
#include "path/path_buffer.hpp"

namespace zev::notify {

namespace {

// Moves are tested first, then deletions, so a mask with several bits gets the earliest match:
// `IN_CREATE | IN_ISDIR` gives Created, while `IN_IGNORED` alone gives Other.
ChangeKind change_kind(std::uint32_t mask) {
    if ((mask & (IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF)) != 0) {
        return ChangeKind::Moved;
    }
    if ((mask & (IN_DELETE | IN_DELETE_SELF)) != 0) {
        return ChangeKind::Deleted;
    }
    if ((mask & IN_CREATE) != 0) {
        return ChangeKind::Created;
    }
    if ((mask & (IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE)) != 0) {
        return ChangeKind::Modified;
    }
    return ChangeKind::Other;
}

} // namespace

// Makes a single read() and answers true when the marker's record was in it, so a caller waiting
// for the marker has to call again after false.
Result<bool> InotifyBackend::read_events(std::optional<std::string_view> marker) {
    char* buffer = read_buffer_.get();
    ssize_t got = ::read(inotify_.get(), buffer, kInotifyReadSize);
    if (got <= 0) {
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
            return false;
        }
        error::IoError cause = got == 0 ? error::IoError(error::IoErrorKind::UnexpectedEof)
                                        : error::IoError::last_os_error();
        return std::unexpected(
            error::raise_over(error::Message("could not read inotify events"), std::move(cause)));
    }
    // Tested after the read, so a broken backend still empties the descriptor and a poll does not
    // keep firing for the same records.
    if (broken_) {
        return false;
    }

    std::vector<ChangeEvent> events;
    std::optional<error::Error> pending;
    bool marker_seen = false;
    auto size = static_cast<std::size_t>(got);
    for (std::size_t offset = 0; offset + sizeof(struct inotify_event) <= size;) {
        struct inotify_event header {};
        std::memcpy(&header, buffer + offset, sizeof header);
        const char* name_start = buffer + offset + sizeof header;
        // `len` counts the NUL padding too: for "a.txt" with a len of 16 the name is 5 bytes and
        // the offset moves on by 16 + 16 = 32.
        std::size_t name_room = std::min<std::size_t>(header.len, size - offset - sizeof header);
        std::string_view name(name_start, ::strnlen(name_start, name_room));
        offset += sizeof header + header.len;

        // An overflow record carries watch number -1, so it is caught before the table lookup,
        // which would report it as unknown.
        if ((header.mask & IN_Q_OVERFLOW) != 0) {
            pending = conflict(
                "inotify queue overflowed; reinstall watches to recover recursive coverage");
            continue;
        }
        if (watches_.abandoned(header.wd)) {
            continue;
        }
        auto watch = watches_.find_wd(header.wd);
        if (!watch) {
            pending = conflict("inotify reported an unknown watch descriptor");
            continue;
        }
        std::string path = watches_.path(*watch);
        if (!name.empty()) {
            path::push(path, name);
        }
        bool directory = (header.mask & IN_ISDIR) != 0 || name.empty();
        // The entry of the directory at `path`, when it is a watched one.
        auto watched_entry = [&] {
            return name.empty() ? watch : watches_.find_entry(*watch, name, path);
        };

        bool self_gone =
            (header.mask & (IN_MOVE_SELF | IN_DELETE_SELF | IN_UNMOUNT | IN_IGNORED)) != 0;
        bool watched_gone = (header.mask & (IN_DELETE | IN_MOVED_FROM)) != 0 && directory &&
                            watched_entry().has_value();
        if (self_gone || watched_gone) {
            pending = conflict("inotify directory coverage changed at " + path_text(path) +
                               "; reinstall watches");
        }
        // The marker itself is not queued. The loop goes on, so records after it are still
        // handled, and those before it are pushed before true is returned.
        if (marker && path::components_equal(path, *marker)) {
            marker_seen = true;
            continue;
        }
        std::vector<ChangeEvent> found;
        if ((header.mask & (IN_CREATE | IN_MOVED_TO)) != 0 && directory && !pending) {
            if (has_recursive_ancestor(path)) {
                if (auto installed = install_watches(path, true, &found); !installed) {
                    pending = std::move(installed.error());
                }
            } else if (auto entry = watched_entry()) {
                if (auto same = recheck_known_dir(path, *entry); !same) {
                    pending = std::move(same.error());
                }
            }
        }
        if (should_queue(path)) {
            bool plain = !name.empty() && (header.mask & IN_ISDIR) == 0;
            events.push_back(
                ChangeEvent{.paths = {std::move(path)},
                            .path_kind = plain ? PathKind::Unknown : PathKind::Directory,
                            .change_kind = change_kind(header.mask)});
        }
        // Comes after the directory's own event, and also when that one was not queued.
        std::move(found.begin(), found.end(), std::back_inserter(events));
    }

    if (pending) {
        broken_ = true;
        queue_->push(std::move(events), ResetReason::CoverageLost, std::move(pending));
    } else if (!events.empty()) {
        queue_->push(std::move(events), std::nullopt, std::nullopt);
    }
    return marker_seen;
}

} // namespace zev::notify
