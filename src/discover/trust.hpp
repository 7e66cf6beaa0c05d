#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "config_value/trust.hpp"
#include "error/io_error.hpp"
#include "error/result.hpp"

namespace zev::discover {

// Discovery's spelling of the one trust level.

namespace trust {

// Whether `owner` counts as the current user for a process whose effective
// user id is `euid`; `sudo_uid` is the value of SUDO_UID, if set. Only root
// may act for the user that invoked sudo.
bool is_current_user(uid_t owner, uid_t euid, std::optional<std::string_view> sudo_uid);

// The owner of `path` itself (a final symbolic link is not followed)
// compared with the current user.
error::IoResult<bool> owned_by_current_user(const std::string& path);

// The path a caller asks about, with its trust if already judged.
struct AskedPath {
    std::string path;
    std::optional<config_value::Trust> trust;
};

// The trust of a repository location: the asked path, the Git directory,
// its common directory and the worktree (a missing worktree is no error).
// Relative paths are taken from `current_dir`.
Result<config_value::Trust> for_repository_paths(const std::string& git_dir,
                                                 const std::optional<std::string>& worktree,
                                                 const std::string& current_dir,
                                                 const AskedPath& asked);

} // namespace trust

} // namespace zev::discover
