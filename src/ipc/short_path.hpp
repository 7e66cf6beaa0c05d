#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "error/io_error.hpp"
#include "tempfile/temp_dir.hpp"

namespace zev::ipc {

// Endpoint paths this long or longer are reached through a short path.
inline constexpr std::size_t kLongEndpointPath = 100;

// A path's parent and final name by components: the parent is what remains
// when the last component is popped (none for a root or an empty path); the
// name is the last component when it is a name (not "." or "..").
struct PathSplit {
    std::optional<std::string> parent;
    std::optional<std::string> name;
};
PathSplit split_parent_and_name(std::string_view path);

// A private directory "/tmp/zev-fsm-XXXXXX" (mode 0700) holding the link
// "parent" to the resolved directory of a long endpoint; `path` reaches the
// endpoint through it. The directory and link go when this is released.
class ShortSocketPath {
  public:
    static error::IoResult<ShortSocketPath> create(std::string_view endpoint);

    const std::string& path() const { return path_; }

  private:
    ShortSocketPath(tempfile::TempDir dir, std::string path)
        : dir_(std::move(dir)), path_(std::move(path)) {}

    tempfile::TempDir dir_;
    std::string path_;
};

} // namespace zev::ipc
