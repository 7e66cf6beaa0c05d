/*
 * Derives what the server runs with from the plain repository values: canonical paths, the
 * endpoint and the core settings. Paths are made absolute against the recorded current directory
 * and canonicalized first, because the remote check and the worktree digest work on the canonical
 * forms. The endpoint rule itself takes its filesystem and environment access through its inputs,
 * which a wrapper here fills with the real ones. The first step that fails ends the derivation
 * with its error.
 */
#include "cli/settings.hpp"

#include <sys/stat.h>

#include "config_value/process_context.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/panic.hpp"
#include "error/result.hpp"
#include "path/canonical.hpp"
#include "path/path_buffer.hpp"
#include "path/remote_fs.hpp"

namespace zev::cli {

namespace {

// The file name of the endpoint inside the Git directory.
constexpr std::string_view kEndpointFileName = "fsmonitor--daemon.ipc";
constexpr std::string_view kOptionalPrefix = ":(optional)";
constexpr std::string_view kSocketNamePrefix = ".git-fsmonitor-";
constexpr std::string_view kSocketDirKey = "fsmonitor.socketDir";

using error::Message;

// Picks the directory for a remote repository's endpoint: the configured value after
// interpolation, or the interpolated "~" when the value is unset, is empty under lenient
// configuration, or is optional and missing.
Result<std::string> socket_dir(const EndpointInputs& inputs) {
    auto default_dir = [&] { return inputs.interpolate("~"); };
    if (!inputs.socket_dir) {
        return default_dir();
    }
    std::string value = *inputs.socket_dir;
    bool optional = false;
    if (value.starts_with(kOptionalPrefix)) {
        // The marker is stripped before interpolation, so ":(optional)~/run" is interpolated as
        // "~/run" and only the flag remembers the marker.
        value.erase(0, kOptionalPrefix.size());
        optional = true;
    }
    // This test follows the stripping, so a bare ":(optional)" counts as empty too. Under strict
    // configuration the empty value goes on to the interpolation, which decides its outcome.
    if (value.empty() && inputs.lenient_config) {
        return default_dir();
    }
    auto interpolated = inputs.interpolate(std::move(value));
    if (!interpolated) {
        return take_error(interpolated);
    }
    std::string dir = path::join(inputs.current_dir, *interpolated);
    // Only an optional value is probed; a missing directory without the marker is returned as it
    // stands.
    if (optional && !inputs.exists(dir)) {
        return default_dir();
    }
    return dir;
}

// A path with an embedded NUL is rejected first, since `c_str()` would make `stat` look at the
// shorter path before it. `stat` follows symbolic links, so a dangling one counts as missing.
bool can_stat(const std::string& path) {
    struct stat st {};
    return path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0;
}

struct NativeEndpoint {
    std::string path;
    // The key that chose its directory: `fsmonitor.socketDir` (its default,
    // the home directory, included) for a Git directory on a network
    // filesystem.
    std::optional<std::string> key;
};

// `endpoint_path` with the inputs taken from the filesystem and the
// repository's settings.
Result<NativeEndpoint> native_endpoint_path(std::string_view canonical_git_dir,
                                            std::string_view canonical_worktree,
                                            const RepositorySettings& repository) {
    auto remote = path::is_remote_filesystem(canonical_git_dir);
    if (!remote) {
        return std::unexpected(error::raise_over(
            Message("determining whether the Git directory is on a remote filesystem"),
            std::move(remote.error())));
    }
    EndpointInputs inputs;
    inputs.git_dir_remote = *remote;
    inputs.lenient_config = repository.lenient_config;
    inputs.current_dir = repository.current_dir.value_or(std::string());
    // The endpoint rule reads the setting only for a remote Git directory, so it is passed on only
    // then.
    if (*remote) {
        inputs.socket_dir = repository.socket_dir;
    }
    config_value::Permission home = repository.home_permission;
    // The permission is captured by value, so the callback holds no reference to the repository
    // settings.
    inputs.interpolate = [home](std::string value) {
        return config_value::interpolate_with_process_context(std::move(value), home);
    };
    inputs.exists = can_stat;
    auto path = endpoint_path(canonical_git_dir, canonical_worktree, inputs);
    if (!path) {
        return take_error(path);
    }
    NativeEndpoint endpoint{std::move(*path), std::nullopt};
    if (*remote) {
        endpoint.key = std::string(kSocketDirKey);
    }
    return endpoint;
}

} // namespace

Result<std::string> endpoint_path(std::string_view canonical_git_dir,
                                  std::string_view canonical_worktree,
                                  const EndpointInputs& inputs) {
    // A local Git directory needs neither interpolation nor a digest, so a bad socket directory
    // cannot fail it.
    if (!inputs.git_dir_remote) {
        return path::join(canonical_git_dir, kEndpointFileName);
    }
    auto dir = socket_dir(inputs);
    if (!dir) {
        return take_error(dir);
    }
    // The digest of the worktree path keeps endpoints of different worktrees
    // apart in one shared socket directory.
    auto digest = inputs.digest(canonical_worktree);
    // The digest function can report a collision instead of a digest; that ends the derivation, as
    // no name can be formed.
    if (!digest) {
        return std::unexpected(
            error::raise_over(Message("hashing the worktree path for its native IPC endpoint"),
                              std::move(digest.error())));
    }
    // The prefix has 15 characters and a SHA-1 has 40 hex digits, giving a file name of 55
    // characters.
    std::string name(kSocketNamePrefix);
    hash::format_sha1_hex(*digest, name);
    return path::join(*dir, name);
}

Result<DerivedSettings> server_settings_from_repository(const RepositorySettings& repository) {
    // A missing current directory breaks the promise made by opening, so it panics instead of
    // returning an error the user could act on.
    if (!repository.current_dir) {
        error::panic("BUG: cwd is always set after instantiation");
    }
    const std::string& current_dir = *repository.current_dir;
    DerivedSettings derived;
    derived.absolute_git_dir = path::join(current_dir, repository.git_dir);
    if (!repository.worktree) {
        return std::unexpected(
            error::make_error(Message("filesystem monitoring requires a worktree")));
    }
    auto worktree = path::canonicalize(path::join(current_dir, *repository.worktree));
    if (!worktree) {
        return std::unexpected(error::raise_over(
            Message("resolving the filesystem monitor worktree"), std::move(worktree.error())));
    }
    auto git_dir = path::canonicalize(derived.absolute_git_dir);
    if (!git_dir) {
        return std::unexpected(error::make_error(std::move(git_dir.error())));
    }
    auto endpoint = native_endpoint_path(*git_dir, *worktree, repository);
    if (!endpoint) {
        return take_error(endpoint);
    }

    // The stored error is copied, not moved, because `repository` is const.
    if (!repository.core) {
        return std::unexpected(repository.core.error());
    }

    // Without a separate common directory this resolves the Git directory again, so both settings
    // name the same place.
    auto common_dir = path::canonicalize(
        path::join(current_dir, repository.common_dir.value_or(repository.git_dir)));
    if (!common_dir) {
        return std::unexpected(error::make_error(std::move(common_dir.error())));
    }

    // The endpoint was computed from views into these strings, so they are moved out only after
    // their last use.
    derived.server.worktree = std::move(*worktree);
    derived.server.git_dir = std::move(*git_dir);
    derived.server.common_dir = std::move(*common_dir);
    derived.server.endpoint = std::move(endpoint->path);
    derived.server.endpoint_key = std::move(endpoint->key);
    derived.server.precompose_unicode = repository.core->precompose_unicode;
    derived.server.ignore_case = repository.core->ignore_case;
    return derived;
}

} // namespace zev::cli
