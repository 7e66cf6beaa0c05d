/*
 * Takes the program from its argument list to an exit status. run_command_line parses, opens the
 * repository, derives the server settings, checks the worktree and dispatches the command,
 * stopping at the first failure, which travels as a shared error object. command_line_main turns
 * the outcome into 0 or 1 and writes a failure to `err`; when a ready file was named but does not
 * exist, the failure is also left beside it for the launcher.
 */
#include "cli/entry.hpp"

#include <sys/stat.h>

#include <chrono>
#include <memory>

#include "cli/command_line.hpp"
#include "cli/commands.hpp"
#include "cli/launch.hpp"
#include "cli/open_repository.hpp"
#include "cli/report.hpp"
#include "cli/safe_directory_hint.hpp"
#include "cli/settings.hpp"
#include "cli/worktree_check.hpp"
#include "discover/discover.hpp"
#include "error/panic.hpp"
#include "server/remote_fs.hpp"
#include "utils/env.hpp"
#include "utils/file_io.hpp"

namespace zev::cli {

namespace {

using Failure = std::shared_ptr<const error::ErrorObject>;

// Wraps an Error in the same base pointer that a ReportError gets, so that both kinds of failure
// leave run_command_line through one type.
std::unexpected<Failure> failed(error::Error error) {
    return std::unexpected(Failure(std::make_shared<error::Error>(std::move(error))));
}

// The commands that create files in the Git directory (the endpoint, its
// lock, the cookie directory) refuse another user's repository, as Git does;
// the others work on it with reduced trust.
bool requires_trust(Command command) {
    return command == Command::Run || command == Command::Start || command == Command::Hook;
}

OpenRequest open_request(const CommandLine& line) {
    OpenRequest request;
    request.repo = line.repo;
    request.require_trust = requires_trust(line.command);
    request.startup_settings = line.command != Command::Path;
    // With GIT_DIR in the environment the repository comes from there, so the limits of an upward
    // search are neither read nor filled in.
    if (utils::env_var("GIT_DIR")) {
        request.from_environment = true;
        return request;
    }
    discover::UpwardsOptions options = discover::options_from_environment();
    request.ceilings = std::move(options.ceilings);
    request.across_filesystems = options.across_filesystems;
    return request;
}

server::RunOptions run_options(std::uint64_t idle_timeout_seconds, bool allow_remote) {
    server::RunOptions options;
    options.allow_remote = allow_remote;
    // 0 leaves `idle_timeout` at its default.
    if (idle_timeout_seconds != 0) {
        using Seconds = std::chrono::duration<std::uint64_t>;
        constexpr auto kMaxSeconds = std::chrono::duration_cast<Seconds>(utils::Duration::max());
        // Seconds are converted to finer ticks, which would overflow for huge values, so from
        // kMaxSeconds on the longest Duration is used instead. For example, 90 becomes 90 s, and
        // the largest 64-bit number becomes Duration::max().
        options.idle_timeout =
            idle_timeout_seconds >= kMaxSeconds.count()
                ? utils::Duration::max()
                : std::chrono::duration_cast<utils::Duration>(Seconds(idle_timeout_seconds));
    }
    return options;
}

// `ready_file` receives the ready file of `run` once the arguments are known,
// so that a failure can be reported to the launcher beside it.
std::expected<void, Failure> run_command_line(std::span<const std::string> args,
                                              const OpenRepository& open, int out,
                                              std::optional<std::string>& ready_file) {
    auto parsed = parse_command_line(args);
    if (!parsed) {
        return std::unexpected(Failure(std::make_shared<ReportError>(std::move(parsed.error()))));
    }
    // Help is answered before any repository is opened, so it works outside one.
    if (std::holds_alternative<HelpRequest>(*parsed)) {
        if (auto written = utils::write_all(out, kHelpText); !written) {
            error::panic("failed printing to stdout: " + error::display_string(written.error()));
        }
        return {};
    }
    const CommandLine& line = std::get<CommandLine>(*parsed);
    ready_file = line.ready_file;

    // Opening releases the repository, and its object-store handle, before
    // the command runs: only plain settings come back.
    auto repository = open(open_request(line));
    if (!repository) {
        return std::unexpected(Failure(
            std::make_shared<ReportError>("opening the repository for filesystem monitoring",
                                          std::make_shared<error::Error>(with_safe_directory_hint(
                                              std::move(repository.error()))))));
    }
    auto derived = server_settings_from_repository(*repository);
    if (!derived) {
        return failed(std::move(derived.error()));
    }
    StartupSettings startup;
    // The startup settings carry their own error, which is looked at only for commands that need
    // them; `path` goes on without them and can still print its endpoint.
    if (line.command != Command::Path) {
        if (!repository->startup) {
            return failed(std::move(repository->startup.error()));
        }
        startup = *repository->startup;
    }

    // Refers into `derived->server`, which the Run case moves from, so nothing may read `endpoint`
    // after that move.
    const std::string& endpoint = derived->server.endpoint;
    if (line.command == Command::Path) {
        if (auto printed = path_command(endpoint, out); !printed) {
            return failed(std::move(printed.error()));
        }
        return {};
    }
    // A default Result<void> is a success, so stop, status, flush and query pass this step
    // unchecked and go on to the remote check.
    Result<void> worktree_checked;
    if (line.command == Command::Run || line.command == Command::Start) {
        worktree_checked = check_served_worktree(*repository, derived->server);
    } else if (line.command == Command::Hook) {
        worktree_checked = check_hook_worktree(*repository, derived->server);
    }
    if (!worktree_checked) {
        return failed(std::move(worktree_checked.error()));
    }
    // Refusing here, ahead of any launch, reports the problem directly from the calling process
    // and not through a child's exit.
    if (auto checked =
            server::check_remote_worktree(derived->server.worktree, startup.allow_remote);
        !checked) {
        return failed(std::move(checked.error()));
    }
    // Start and Hook read this. It is filled ahead of the switch, while the settings are still in
    // place.
    LaunchRequest launch{derived->server, derived->absolute_git_dir, line.idle_timeout_seconds,
                         startup};
    Result<void> result;
    switch (line.command) {
    case Command::Run:
        // Blocks until the server ends or fails to start; until then this process is the daemon.
        result = run_command(std::move(derived->server),
                             run_options(line.idle_timeout_seconds, startup.allow_remote),
                             line.ready_file);
        break;
    case Command::Start:
        result = launch_daemon(launch);
        break;
    case Command::Stop:
        result = stop_command(endpoint);
        break;
    case Command::Status:
        result = status_command(endpoint);
        break;
    case Command::Flush:
        result = flush_command(endpoint, out);
        break;
    case Command::Query:
        result = query_command(endpoint, line.token, out);
        break;
    case Command::Hook:
        result = hook_command(endpoint, line.token, launch, out);
        break;
    // Already handled by the early return above; the case keeps the switch complete.
    case Command::Path:
        break;
    }
    if (!result) {
        return failed(std::move(result.error()));
    }
    return {};
}

} // namespace

int command_line_main(std::span<const std::string> args, int out, int err) {
    return command_line_main(args, OpenRepository(open_repository_settings), out, err);
}

int command_line_main(std::span<const std::string> args, const OpenRepository& open, int out,
                      int err) {
    // Filled in after parsing, so a parse failure leaves it empty and is reported on `err` alone.
    std::optional<std::string> ready_file;
    auto outcome = run_command_line(args, open, out, ready_file);
    if (outcome) {
        return 0;
    }
    // Only a start that never reported readiness has a launcher waiting.
    struct stat st {};
    // lstat does not follow links, so even a dangling link at this path counts as present and
    // suppresses the startup report. For a ready file "/tmp/d/ready" the report goes to
    // "/tmp/d/ready.error".
    if (ready_file && ::lstat(ready_file->c_str(), &st) != 0) {
        write_startup_report(*ready_file, *outcome.error());
    }
    // Nothing is left to report a failed report to.
    (void)utils::write_all(err, exit_report(*outcome.error()));
    return 1;
}

} // namespace zev::cli
