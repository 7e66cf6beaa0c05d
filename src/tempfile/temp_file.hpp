#pragma once

#include <string>
#include <string_view>

#include "error/io_error.hpp"
#include "error/result.hpp"
#include "utils/random.hpp"

namespace zev::tempfile {

// An empty file with a random name, mode 0600, deleted when released.
class TempFile {
  public:
    // In `dir`, or in `TMPDIR` ("/tmp" when unset or empty) when `dir` is empty.
    static Result<TempFile> create(std::string_view dir, std::string_view prefix);
    // The same with names from `rng`; a failure is the I/O error alone, for
    // callers that give it their own context.
    static error::IoResult<TempFile> create(std::string_view dir, std::string_view prefix,
                                            utils::WyRand& rng);

    TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    const std::string& path() const { return path_; }

  private:
    explicit TempFile(std::string path) : path_(std::move(path)) {}
    void remove();

    std::string path_;
};

} // namespace zev::tempfile
