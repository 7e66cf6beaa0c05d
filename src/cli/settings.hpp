#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cli/repository_settings.hpp"
#include "error/result.hpp"
#include "hash/sha1.hpp"
#include "server/server.hpp"

namespace zev::cli {

// Everything the endpoint rule depends on besides the two canonical paths.
struct EndpointInputs {
    // Whether the canonical Git directory lies on a network filesystem.
    bool git_dir_remote = false;
    // The raw value of `fsmonitor.socketDir`; none when unset.
    std::optional<std::string> socket_dir;
    bool lenient_config = false;
    // The repository's current directory, for a relative socket directory.
    std::string current_dir;
    // Interpolates a path value ("~", "%(prefix)/").
    std::function<Result<std::string>(std::string)> interpolate;
    // Whether a path can be stat'ed.
    std::function<bool(const std::string&)> exists;
    // Digests the canonical worktree path for the endpoint's name.
    std::expected<hash::Sha1Digest, hash::Collision> (*digest)(std::string_view) = hash::sha1;
};

// The IPC endpoint: "fsmonitor--daemon.ipc" in the Git directory, or, for a
// Git directory on a network filesystem, ".git-fsmonitor-<sha1 of the
// worktree path>" in the socket directory (the home directory by default).
Result<std::string> endpoint_path(std::string_view canonical_git_dir,
                                  std::string_view canonical_worktree,
                                  const EndpointInputs& inputs);

// The server's settings and the Git directory made absolute (not canonical)
// against the repository's current directory, for the launcher.
struct DerivedSettings {
    server::ServerSettings server;
    std::string absolute_git_dir;
};

// Derives the canonical paths, the endpoint and the core settings; an
// invalid core boolean fails once the worktree, the Git directory and the
// endpoint are resolved.
Result<DerivedSettings> server_settings_from_repository(const RepositorySettings& repository);

} // namespace zev::cli
