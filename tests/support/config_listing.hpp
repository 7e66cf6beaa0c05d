#pragma once

#include <string>
#include <string_view>

#include "config/file/file.hpp"

namespace zev::testing {

// Every key of `file` in file order, in the form of `git config --list -z`:
// "section[.subsection].key", then "\n" and the value when the key has "=",
// then a NUL. Section and key names lower-cased, as Git prints them.
std::string list_z(const config::File& file);

// The same in the form of `git config --list --show-origin -z`: each entry
// preceded by "file:", the path of the file its section came from, and a
// NUL.
std::string list_z_with_origin(const config::File& file);

// The same in the form of `git config --list --show-scope --show-origin
// -z`: the scope ("system", "global", "local", "worktree", "command") and a
// NUL before the origin; "command line:" for path-less pairs and overrides.
std::string list_z_with_scope_and_origin(const config::File& file);

// The file as text again: headers, events, and the front matter stored
// after sections. A header that would follow text without a line end gets one.
std::string write_text(const config::File& file);

} // namespace zev::testing
