#pragma once

// Serving one worktree: start the server thread, let clients exchange
// requests over the endpoint, then stop it or wait for it to end.
//
//     server::ServerSettings settings{.worktree = "/src/repo",
//                                     .git_dir = "/src/repo/.git",
//                                     .common_dir = "/src/repo/.git",
//                                     .endpoint = "/src/repo/.git/fsmonitor--daemon.ipc"};
//     auto handle = server::start_server(settings, server::RunOptions{});
//     if (!handle) { return take_error(handle); } // not listening
//     // Listening now: clients call ipc::ipc_exchange(settings.endpoint, request).
//     // Either stop it (its result is dropped) ...
//     std::move(*handle).shutdown();
//     // ... or wait until a "quit" request or the idle timeout ends it.
//     Result<void> ended = std::move(*handle).join();

#include <chrono>
#include <optional>
#include <string>

#include "error/result.hpp"
#include "server/server_handle.hpp"
#include "utils/clock.hpp"

namespace zev::server {

// What the daemon serves: four absolute paths and two repository settings.
struct ServerSettings {
    std::string worktree;
    std::string git_dir;
    std::string common_dir;
    std::string endpoint;
    bool precompose_unicode = false;
    bool ignore_case = false;
    // The configuration key that chose the endpoint's directory, named when
    // that directory or the endpoint is unusable; none when the endpoint
    // lies in the Git directory.
    std::optional<std::string> endpoint_key;
};

struct RunOptions {
    utils::Duration fence_timeout = std::chrono::seconds(1);
    utils::Duration retry_interval = std::chrono::seconds(5);
    // None: the daemon never ends for lack of clients.
    std::optional<utils::Duration> idle_timeout;
    bool allow_remote = false;
};

// Starts the server thread "zev-fsmonitor" and returns once it listens on the
// endpoint, or with the reason it does not.
Result<ServerHandle> start_server(ServerSettings settings, RunOptions options);

} // namespace zev::server
