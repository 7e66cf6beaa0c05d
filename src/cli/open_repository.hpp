#pragma once

#include "cli/repository_settings.hpp"
#include "error/result.hpp"
#include "repository/thread_safe_repository.hpp"

namespace zev::cli {

// Discovers (or, with GIT_DIR, opens) the repository the request names,
// equips it with its object-store handle as opening does, reads what the
// command line needs and releases it all before returning.
Result<RepositorySettings> open_repository_settings(const OpenRequest& request);

// What the command line reads of an opened repository; the start-up settings
// only when `startup_settings` is set.
RepositorySettings settings_of_repository(const repository::ThreadSafeRepository& repository,
                                          bool startup_settings);

} // namespace zev::cli
