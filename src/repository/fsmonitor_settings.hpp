#pragma once

#include <chrono>

#include "config/file/file.hpp"
#include "config/file/metadata.hpp"
#include "error/result.hpp"

namespace zev::repository {

// The daemon's own settings.
struct FsmonitorSettings {
    // `fsmonitor.startTimeout`, in whole seconds.
    std::chrono::seconds start_timeout{60};
    // `fsmonitor.allowRemote`.
    bool allow_remote = false;

    friend bool operator==(const FsmonitorSettings&, const FsmonitorSettings&) = default;
};

// Admits a section unless it comes from the repository's own configuration
// ("config" or "config.worktree") and is not fully trusted.
bool trusted_sections_only(const config::file::Metadata& meta);

// `fsmonitor.allowRemote` and then `fsmonitor.startTimeout` from the sections
// that `filter` admits (`trusted_sections_only` when it is empty). The first
// bad value ends the read with its key error.
Result<FsmonitorSettings> read_fsmonitor_settings(const config::File& config,
                                                  const config::SectionFilter& filter = nullptr);

} // namespace zev::repository
