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

    // Resumes the splitting at `offset`, 0 or just past a slash of `path`, as
    // if the components before it had been taken: a comparison can skip a
    // prefix that both its paths share.
    Components(std::string_view path, std::size_t offset)
        : path_(path), pos_(offset), at_start_(offset == 0) {}

    // Always inlined (defined below): sorting and looking up paths steps
    // through components for every comparison.
    [[gnu::always_inline]] std::optional<Component> next();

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

inline std::optional<Component> Components::next() {
    if (at_start_) {
        at_start_ = false;
        if (is_absolute(path_)) {
            pos_ = 1;
            return Component{ComponentKind::Root, path_.substr(0, 1)};
        }
        if (path_ == "." || path_.starts_with("./")) {
            pos_ = 1;
            return Component{ComponentKind::CurDir, path_.substr(0, 1)};
        }
    }
    while (pos_ < path_.size()) {
        if (path_[pos_] == '/') {
            ++pos_;
            continue;
        }
        std::size_t end = path_.find('/', pos_);
        if (end == std::string_view::npos) {
            end = path_.size();
        }
        std::string_view piece(path_.data() + pos_, end - pos_);
        pos_ = end;
        // Only a piece that starts with a dot can be "." or "..".
        if (piece[0] == '.') {
            if (piece.size() == 1) {
                continue;
            }
            if (piece == "..") {
                return Component{ComponentKind::ParentDir, piece};
            }
        }
        return Component{ComponentKind::Name, piece};
    }
    return std::nullopt;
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
