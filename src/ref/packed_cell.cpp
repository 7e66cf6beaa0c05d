/*
 * Caches one opened packed buffer behind a reader-writer lock and uses the file's modification
 * time to decide whether it still serves. get() compares times under the shared lock, so readers
 * of a fresh snapshot do not exclude each other. The exclusive lock is taken only to clear the
 * cell when the file is gone or, in reload(), to open it again.
 */
#include "ref/packed_cell.hpp"

#include "error/result.hpp"

#include <mutex>

#include <sys/stat.h>

namespace zev::ref {

std::optional<FileTime> modification_time(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_nsec < 0 ||
        st.st_mtim.tv_nsec > 999'999'999) {
        return std::nullopt;
    }
    return FileTime{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                    static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
}

Result<std::shared_ptr<const PackedSnapshot>> PackedBufferCell::get(const std::string& path,
                                                                    hash::HashKind kind) {
    bool empty = false;
    {
        std::shared_lock lock(mutex_);
        std::optional<FileTime> now = modification_time(path);
        if (!snapshot_) {
            if (!now) {
                return nullptr;
            }
            empty = true;
        } else if (!now) {
            // A shared_mutex cannot be upgraded: asking for the exclusive lock while still holding
            // the shared one would deadlock.
            lock.unlock();
            std::unique_lock exclusive(mutex_);
            snapshot_.reset();
            return nullptr;
        } else if (snapshot_->modified >= *now) {
            // A time that went backwards does not make the file new.
            return snapshot_;
        }
    }
    return reload(path, kind, empty);
}

std::shared_ptr<const PackedSnapshot> PackedBufferCell::current(const std::string& path) {
    std::shared_lock lock(mutex_);
    if (!snapshot_) {
        return nullptr;
    }
    std::optional<FileTime> now = modification_time(path);
    return now && snapshot_->modified >= *now ? snapshot_ : nullptr;
}

Result<std::shared_ptr<const PackedSnapshot>>
PackedBufferCell::reload(const std::string& path, hash::HashKind kind, bool only_if_empty) {
    std::unique_lock lock(mutex_);
    // Read before the open on purpose: if the file is replaced in between, the snapshot carries
    // the older time and the next get() reloads it, instead of taking old bytes for new.
    std::optional<FileTime> now = modification_time(path);
    // Another thread may have changed the cell between the two holds.
    bool wanted = only_if_empty ? !snapshot_ : static_cast<bool>(snapshot_);
    if (!wanted || !now) {
        return snapshot_;
    }
    auto buffer = PackedBuffer::open(path, kind);
    if (!buffer) {
        return take_error(buffer);
    }
    if (!*buffer) {
        // The open succeeded but gave no buffer, so callers get null, not an error.
        snapshot_.reset();
    } else {
        snapshot_ =
            std::make_shared<const PackedSnapshot>(PackedSnapshot{std::move(**buffer), *now});
    }
    return snapshot_;
}

} // namespace zev::ref
