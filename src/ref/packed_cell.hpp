#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>

#include "error/result.hpp"
#include "ref/packed_buffer.hpp"

namespace zev::ref {

// A file's modification time.
struct FileTime {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    friend auto operator<=>(const FileTime&, const FileTime&) = default;
};

// The modification time of `path`, following links; none on any failure.
std::optional<FileTime> modification_time(const std::string& path);

// A packed buffer with the modification time read just before it was opened.
struct PackedSnapshot {
    PackedBuffer buffer;
    FileTime modified;
};

// The current packed-refs snapshot of a store, shared by its copies.
// Snapshots are immutable: a holder keeps its own whatever a reload does.
class PackedBufferCell {
  public:
    // The snapshot for the file at `path`, reloaded when the file's time moved
    // forward; null when there is no file. A failed reload keeps the old one.
    Result<std::shared_ptr<const PackedSnapshot>> get(const std::string& path, hash::HashKind kind);

    // The snapshot held when it is as new as the file at `path`; null when
    // the cell is empty or stale. Never reads the file.
    std::shared_ptr<const PackedSnapshot> current(const std::string& path);

  private:
    // Opens the file under the exclusive lock when the cell is still as the
    // shared hold saw it: empty (`only_if_empty`) or holding a stale snapshot.
    Result<std::shared_ptr<const PackedSnapshot>> reload(const std::string& path,
                                                         hash::HashKind kind, bool only_if_empty);

    std::shared_mutex mutex_;
    std::shared_ptr<const PackedSnapshot> snapshot_;
};

} // namespace zev::ref
