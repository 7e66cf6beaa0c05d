#pragma once

#include <map>
#include <string>
#include <string_view>

namespace zev::notify {

// Orders paths by their component sequences: the root first, then names
// bytewise, so "/a/b" sorts before "/a-b" and "/a//b/" is the same key as "/a/b".
struct PathLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

template <class V> using PathMap = std::map<std::string, V, PathLess>;

// Watch directory -> recursive flag.
using WatchDirTable = PathMap<bool>;

} // namespace zev::notify
