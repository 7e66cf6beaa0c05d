#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "config/file/file.hpp"
#include "config/file/metadata.hpp"
#include "error/result.hpp"
#include "repository/thread_safe_repository.hpp"

namespace zev::repository {

// The daemon's own settings.
struct FsmonitorSettings {
    // `fsmonitor.startTimeout`, in whole seconds.
    std::chrono::seconds start_timeout{60};
    // `fsmonitor.allowRemote`.
    bool allow_remote = false;

    friend bool operator==(const FsmonitorSettings&, const FsmonitorSettings&) = default;
};

// The core settings the daemon runs with.
struct CoreSettings {
    bool precompose_unicode = false;
    bool ignore_case = false;
};

// Admits a section unless it comes from the repository's own configuration
// ("config" or "config.worktree") and is not fully trusted.
bool trusted_sections_only(const config::file::Metadata& meta);

// `fsmonitor.allowRemote` and then `fsmonitor.startTimeout` from the sections
// that `filter` admits (`trusted_sections_only` when it is empty). The first
// bad value ends the read with its key error.
Result<FsmonitorSettings> read_fsmonitor_settings(const config::File& config,
                                                  const config::SectionFilter& filter = nullptr);

// `core.precomposeUnicode` and `core.ignoreCase` of an opened repository's
// configuration, after `core.fileMode` and `core.symlinks` are checked too:
// the first bad boolean, in that order, ends the read with its key error.
Result<CoreSettings> read_core_settings(const Cache& cache);

// The raw `fsmonitor.socketDir` of the fully trusted sections; none when
// unset.
std::optional<std::string> read_trusted_socket_dir(const config::File& config);

} // namespace zev::repository
