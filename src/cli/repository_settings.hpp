#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config_value/permission.hpp"
#include "error/result.hpp"
#include "repository/fsmonitor_settings.hpp"
#include "repository/own_worktree.hpp"

namespace zev::cli {

// The daemon's two start-up settings.
struct StartupSettings {
    // `fsmonitor.startTimeout` in whole seconds.
    std::uint64_t start_timeout_seconds = 60;
    // `fsmonitor.allowRemote`.
    bool allow_remote = false;

    friend bool operator==(const StartupSettings&, const StartupSettings&) = default;
};

// The core settings the server runs with.
using repository::CoreSettings;

// How the command line asks for its repository.
struct OpenRequest {
    // The `--repo` value: where discovery starts, and the fallback directory
    // when GIT_DIR is set.
    std::string repo;
    // GIT_DIR is set (even empty): open what it names instead of searching.
    bool from_environment = false;
    // Absolute directories discovery does not climb above.
    std::vector<std::string> ceilings;
    bool across_filesystems = false;
    // Refuse a repository that is neither owned by the current user nor
    // accepted by `safe.directory`.
    bool require_trust = false;
    // Read `fsmonitor.startTimeout` and `fsmonitor.allowRemote`.
    bool startup_settings = false;
};

// What the command line reads of its repository, as plain values. Bad values
// are kept as errors so that the command line reports them in its own order.
struct RepositorySettings {
    // The private Git directory, possibly relative to `current_dir`.
    std::string git_dir;
    // Absent when it is the Git directory itself.
    std::optional<std::string> common_dir;
    std::optional<std::string> worktree;
    // The worktree the Git directory's own files name.
    repository::OwnWorktree own_worktree;
    // The current directory recorded at opening; always set by opening.
    std::optional<std::string> current_dir;
    // Whether a bad value of a setting gives way to its default.
    bool lenient_config = false;
    // Whether the home directory may be used when interpolating paths.
    config_value::Permission home_permission = config_value::Permission::Allow;
    // The raw `fsmonitor.socketDir` of the fully trusted sections; none when
    // unset.
    std::optional<std::string> socket_dir;
    // `core.precomposeUnicode` and `core.ignoreCase`, or the first invalid
    // core boolean (`core.fileMode` and `core.symlinks` are checked too).
    Result<CoreSettings> core = CoreSettings{};
    // The defaults unless the request asked for them.
    Result<StartupSettings> startup = StartupSettings{};
};

// Finds and opens the repository for a command: `open_repository_settings`
// outside the tests.
using OpenRepository = std::function<Result<RepositorySettings>(const OpenRequest&)>;

} // namespace zev::cli
