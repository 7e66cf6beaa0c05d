#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/child_environment.hpp"
#include "cli/repository_settings.hpp"
#include "error/error_object.hpp"
#include "error/result.hpp"
#include "server/server.hpp"

namespace zev::cli {

// Everything one launch needs.
struct LaunchRequest {
    server::ServerSettings settings;
    // The Git directory made absolute, not canonical.
    std::string git_dir;
    std::uint64_t idle_timeout_seconds = 0;
    StartupSettings startup;
};

// Starts a daemon for `request` in the background: this executable again as
// `run ... --ready-file <file>` in a new session, waiting until it writes its
// process id into the ready file, exits, or `fsmonitor.startTimeout` runs
// out. A failed start kills and reaps the child and leaves nothing behind.
Result<void> launch_daemon(const LaunchRequest& request);

// `launch_daemon` with the program and the inherited environment given.
Result<void> launch_program(const LaunchRequest& request, const std::string& program,
                            const std::string& argv0, const EnvironmentSnapshot& inherited);

// Writes this process's ready file: created or truncated, never through a
// symbolic link and never into anything but a regular file, in one go, and
// without blocking on what the path names. A failure is "reporting
// filesystem monitor startup to the parent" naming the path, over the I/O
// error ("not a regular file" for a FIFO, a socket or a device).
Result<void> write_ready_file(const std::string& path);

// Writes `failure`'s report entries (each ended by a NUL) beside the ready
// file (its name and ".error"), so that the launcher can say why the start failed.
// Best effort: a failure to write is not reported.
void write_startup_report(const std::string& ready_file, const error::ErrorObject& failure);

// The error of `hook` when its query after a start attempt failed too.
error::Error start_and_query_error(Result<void> start, error::Error query_error);

} // namespace zev::cli
