#pragma once

#include "cli/repository_settings.hpp"
#include "error/result.hpp"
#include "server/server.hpp"

namespace zev::cli {

// `run` and `start` serve only the Git directory's own worktree: the Git
// directory has one endpoint, and every client of it believes the daemon
// there, so a daemon watching another tree would hide changes from Git.
Result<void> check_served_worktree(const RepositorySettings& repository,
                                   const server::ServerSettings& server);

// `hook` answers only where Git runs it, in the top of the worktree Git works
// on, and only for the Git directory's own worktree; otherwise it fails, and
// Git scans the worktree itself.
Result<void> check_hook_worktree(const RepositorySettings& repository,
                                 const server::ServerSettings& server);

} // namespace zev::cli
