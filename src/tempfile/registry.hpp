#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "error/io_error.hpp"

namespace zev::tempfile {

// Names one registered file; never handed out twice in a process.
using TempfileId = std::uint64_t;

// Owns a registered file: releasing the record deletes the file.
class TempfileRecord {
  public:
    explicit TempfileRecord(std::string path) : path_(std::move(path)) {}
    TempfileRecord(TempfileRecord&& other) noexcept : path_(std::move(other.path_)) {
        other.path_.clear();
    }
    TempfileRecord& operator=(TempfileRecord&& other) noexcept;
    TempfileRecord(const TempfileRecord&) = delete;
    TempfileRecord& operator=(const TempfileRecord&) = delete;
    ~TempfileRecord();

    // The full path, its parent directory made absolute at creation.
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Creates an empty file at exactly `path` (which must not exist; its directory
// must), mode 0600 less the umask, and registers it in the process-wide
// registry. The I/O error's text is the system's text, " at path " and the
// quoted path.
std::expected<TempfileId, error::IoError> create_marker(std::string_view path);

// Deletes the file of `id` and forgets it; unknown ids and failures to delete
// are ignored.
void remove_tempfile(TempfileId id);

} // namespace zev::tempfile
