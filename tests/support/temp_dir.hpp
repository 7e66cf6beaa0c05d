#pragma once

#include <string>
#include <string_view>

namespace zev::testing {

// A private directory for a test, made under TMPDIR (or /tmp) and named by
// its real path, so that expectations can compare resolved paths with it.
// It is removed with everything in it when dropped, even where a test took
// the write or search permission away from a directory inside. Creation
// failures throw: GoogleTest reports them as the test's failure.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&& other) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // The path of `relative` inside the directory.
    std::string operator/(std::string_view relative) const;
    // Writes `bytes` to `relative`, making the directories above it, and
    // returns the file's path.
    std::string write(std::string_view relative, std::string_view bytes) const;

  private:
    // Empty once moved from.
    std::string path_;
};

} // namespace zev::testing
