#pragma once

#include <string_view>

#include "error/result.hpp"

namespace zev::server {

// Refuses a worktree on a network filesystem unless `allow_remote`.
Result<void> check_remote_worktree(std::string_view worktree, bool allow_remote);

} // namespace zev::server
