#pragma once

#include <string>
#include <string_view>

#include "error/result.hpp"

namespace zev::tempfile {

// A directory with a random name, mode 0700, removed with everything in it
// when released (symbolic links inside are removed, never followed).
class TempDir {
  public:
    // In `parent`, or in `TMPDIR` ("/tmp" when unset or empty) when `parent` is empty.
    static Result<TempDir> create(std::string_view parent, std::string_view prefix);

    TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    TempDir& operator=(TempDir&& other) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::string& path() const { return path_; }

  private:
    explicit TempDir(std::string path) : path_(std::move(path)) {}
    void remove();

    std::string path_;
};

} // namespace zev::tempfile
