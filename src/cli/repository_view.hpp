#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/file/file.hpp"
#include "config/file/lookup_key.hpp"
#include "config_value/permission.hpp"
#include "error/result.hpp"

namespace zev::cli {

// The daemon's two start-up settings.
struct StartupSettings {
    // `fsmonitor.startTimeout` in whole seconds.
    std::uint64_t start_timeout_seconds = 60;
    // `fsmonitor.allowRemote`.
    bool allow_remote = false;

    friend bool operator==(const StartupSettings&, const StartupSettings&) = default;
};

// What the command line reads of an opened repository. Opening fills it; the
// command line drops it before a command runs.
struct RepositoryView {
    // The private Git directory, possibly relative to `current_dir`.
    std::string git_dir;
    // Absent when it is the Git directory itself.
    std::optional<std::string> common_dir;
    std::optional<std::string> worktree;
    // The current directory recorded at opening; always set by opening.
    std::optional<std::string> current_dir;
    // The resolved configuration snapshot; never null.
    std::shared_ptr<const config::File> config;
    // The filter the repository was opened with; empty when none.
    config::SectionFilter section_filter;
    // Whether a bad value of a setting gives way to its default.
    bool lenient_config = false;
    // Whether the home directory may be used when interpolating paths.
    config_value::Permission home_permission = config_value::Permission::Allow;
    // What opening equipped the repository with (the object-store handle),
    // released with the view.
    std::shared_ptr<void> resources;
};

// What the command line needs of the configuration key tree: the key records
// it looks up and the daemon's own settings reader.
struct KeyServices {
    const config::LookupKey* precompose_unicode = nullptr;
    const config::LookupKey* ignore_case = nullptr;
    const config::LookupKey* file_mode = nullptr;
    const config::LookupKey* symlinks = nullptr;
    // Admits a section unless it is the repository's own (or its worktree's)
    // configuration and not fully trusted.
    config::SectionFilter trusted_sections_only;
    // `fsmonitor.allowRemote` and `fsmonitor.startTimeout` through `filter`.
    std::function<Result<StartupSettings>(const config::File&, const config::SectionFilter& filter)>
        read_fsmonitor_settings;
};

// How the command line selects its repository.
struct RepositoryRequest {
    // The `--repo` value: where discovery starts, and the fallback directory
    // when GIT_DIR is set.
    std::string repo;
};

// Finds and opens the repository the command line serves.
using RepositoryOpener = std::function<Result<RepositoryView>(const RepositoryRequest&)>;

} // namespace zev::cli
