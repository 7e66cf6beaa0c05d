#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/io_error.hpp"

namespace zev::ref {

// Where a loose walk starts: `base` (a Git or common directory) and the
// directory below it, relative, ending with "/" unless empty; with a name
// prefix only names starting with it are yielded.
struct IterRoot {
    std::string base;
    std::string relative;
    std::optional<std::string> name_prefix;
    bool precompose = false;
};

// A prefix ending with "/" walks that directory; any other walks its parent
// and keeps the names that start with it.
IterRoot iter_root_for_prefix(std::string_view base, std::string_view prefix, bool precompose);

// A depth-first walk over the loose reference files below a root, yielding
// their full names in ascending byte order. Symbolic links and special files
// are skipped; so are files whose names are not valid reference names.
class LooseWalk {
  public:
    struct Item {
        std::string path;
        std::string name;
    };
    using Next = std::optional<error::IoResult<Item>>;

    // `common_dir_walk`: skip what belongs to each worktree on its own
    // (pseudo, bisect, rewritten and worktree references).
    LooseWalk(IterRoot root, bool common_dir_walk);

    // The next item without taking it.
    const Next& peek();
    Next take();

  private:
    struct Entry {
        std::string raw;
        // The name within reference names: composed when asked, "/" after
        // a directory.
        std::string name;
        bool is_dir;
    };
    struct Level {
        std::vector<Entry> entries;
        std::size_t next = 0;
        std::size_t name_length = 0;
        // Met while reading the directory, yielded before its entries.
        std::vector<error::IoError> errors;
        std::size_t next_error = 0;
    };

    Next advance();
    error::IoResult<void> read_level();
    bool wanted_directory() const;
    bool wanted_file() const;
    void pop_component();

    IterRoot root_;
    bool common_dir_walk_;
    std::string path_;
    std::string name_;
    std::vector<Level> levels_;
    bool started_ = false;
    bool last_was_file_ = false;
    std::optional<Next> lookahead_;
};

} // namespace zev::ref
