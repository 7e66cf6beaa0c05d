#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/file/file.hpp"
#include "config/source/options.hpp"
#include "error/result.hpp"

// The conditions of `includeIf "<prefix>:<pattern>"` sections. Patterns are
// wildmatch globs, matched slash-sensitively; only a full match counts.
namespace zev::config {

// Whether the condition text (the subsection of an `includeIf` header)
// holds: "gitdir:", "gitdir/i:", "onbranch:" or "hasconfig:remote.*.url:".
// Unknown prefixes and texts without ':' are false. `config_path` is the
// path of the file holding the section; `remotes` is where "hasconfig:"
// looks for remotes.
Result<bool> include_condition(std::string_view condition,
                               const std::optional<std::string>& config_path,
                               const includes::Options& options, const File& remotes);

// "gitdir:" and "gitdir/i:": the pattern (interpolated; "./" taken from the
// file's directory; "**/" put before a relative one; "**" after a final
// '/') against the Git directory as given, then against its real path.
Result<bool> include_condition_gitdir(std::string_view pattern,
                                      const std::optional<std::string>& config_path,
                                      const includes::Options& options, bool case_insensitive);

// "onbranch:": the pattern ("**" after a final '/') against the short name
// of the current branch; false when HEAD is no local branch.
bool include_condition_onbranch(std::string_view pattern,
                                const std::optional<std::string>& current_branch);

// "hasconfig:": the text after the prefix must be "remote.*.url:" and a
// pattern, matched against every `url` of every `remote` section of
// `remotes`.
bool include_condition_hasconfig(std::string_view text, const File& remotes);

// Where an interpolated path leads under the options: the path, a skip
// (none), or the interpolation error when it is to be reported (always for
// invalid input, for anything with `error_on_interpolation_failure`).
Result<std::optional<std::string>> apply_interpolation_policy(Result<std::string> interpolated,
                                                              bool error_on_interpolation_failure);

// Takes a leading ":(optional)" off a path value; true when it was there.
bool strip_optional_mark(std::string& path);

} // namespace zev::config
