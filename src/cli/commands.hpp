#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/launch.hpp"
#include "error/result.hpp"
#include "server/server.hpp"

namespace zev::cli {

// The client commands. Replies go to the descriptor `out` unchanged, and
// success is reported only once every byte has been written.

// Serves in this process until the server ends; with `ready_file`, reports
// readiness there first.
Result<void> run_command(server::ServerSettings settings, server::RunOptions options,
                         const std::optional<std::string>& ready_file);
// Asks the daemon to quit and waits up to 5 s until its endpoint is gone.
Result<void> stop_command(std::string_view endpoint);
// Success when a daemon answers, "filesystem monitor is not running" if not.
Result<void> status_command(std::string_view endpoint);
Result<void> flush_command(std::string_view endpoint, int out);
Result<void> query_command(std::string_view endpoint, const std::string& token, int out);
// Git's hook protocol 2: queries, and when that fails starts a daemon and
// queries again; a token longer than a daemon reads fails at once.
Result<void> hook_command(std::string_view endpoint, const std::string& token,
                          const LaunchRequest& launch, int out);
// Prints the endpoint and a newline.
Result<void> path_command(std::string_view endpoint, int out);

} // namespace zev::cli
