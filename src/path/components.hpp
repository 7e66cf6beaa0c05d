#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zev::path {

enum class ComponentKind : std::uint8_t { Root, CurDir, ParentDir, Name };

// One component of a path. `text` is a view into the split path: "/" for the
// root, "." and ".." for the current and parent directory, else the name.
struct Component {
    ComponentKind kind;
    std::string_view text;

    friend bool operator==(const Component&, const Component&) = default;
};

// Splits a path at "/": leading slashes make the root, a leading "." of a
// relative path the current directory, ".." a parent; empty pieces and any
// other "." vanish. The one splitting routine every path operation uses.
class Components {
  public:
    explicit Components(std::string_view path) : path_(path) {}

    std::optional<Component> next();

  private:
    std::string_view path_;
    std::size_t pos_ = 0;
    bool at_start_ = true;
};

std::vector<Component> split_components(std::string_view path);
std::size_t count_components(std::string_view path);
std::optional<Component> last_component(std::string_view path);

inline bool is_absolute(std::string_view path) {
    return !path.empty() && path.front() == '/';
}

// Whether the component sequences are equal: "a//b/" equals "a/b".
bool components_equal(std::string_view a, std::string_view b);

// When `path` lies below `base` (base's components are a prefix of path's),
// the remainder: a view into `path` from its first component past the
// prefix, empty when the paths are equal.
std::optional<std::string_view> lies_below(std::string_view path, std::string_view base);

// The prefix of `path` that names its parent, when the last component is a
// name, "." or "..": "a/b" -> "a", "/a" -> "/", "a" -> "", "./a" -> ".".
// None for "/" and the empty path.
std::optional<std::string_view> parent(std::string_view path);

} // namespace zev::path
