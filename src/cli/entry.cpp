#include "cli/entry.hpp"

#include <sys/stat.h>

#include "utils/file_io.hpp"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

#include "cli/command_line.hpp"
#include "cli/commands.hpp"
#include "cli/launch.hpp"
#include "cli/report.hpp"
#include "cli/settings.hpp"
#include "config_value/boolean.hpp"
#include "discover/upwards.hpp"
#include "error/panic.hpp"
#include "server/remote_fs.hpp"

namespace zev::cli {

namespace {

using Failure = std::shared_ptr<const error::ErrorObject>;

std::unexpected<Failure> failed(error::Error error) {
    return std::unexpected(Failure(std::make_shared<error::Error>(std::move(error))));
}

// Holds the process's standard-output lock while a command runs.
class StdoutLock {
  public:
    StdoutLock() { ::flockfile(stdout); }
    StdoutLock(const StdoutLock&) = delete;
    StdoutLock& operator=(const StdoutLock&) = delete;
    ~StdoutLock() { ::funlockfile(stdout); }
};

std::optional<std::string_view> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string_view(value);
}

// The commands that create files in the Git directory (the endpoint, its
// lock, the cookie directory) refuse another user's repository, as Git does;
// the others work on it with reduced trust.
bool requires_trust(Command command) {
    return command == Command::Run || command == Command::Start || command == Command::Hook;
}

Result<RepositoryView> open_repository(const CommandLine& line,
                                       const RepositoryServices& services) {
    const bool require_trust = requires_trust(line.command);
    if (env("GIT_DIR")) {
        return services.open_with_environment_overrides(line.repo, require_trust);
    }
    std::vector<std::string> ceilings;
    if (auto value = env("GIT_CEILING_DIRECTORIES")) {
        ceilings = discover::upwards::ceilings_from_env(*value);
    }
    bool across_filesystems = false;
    if (auto value = env("GIT_DISCOVERY_ACROSS_FILESYSTEM")) {
        auto parsed = config_value::Boolean::try_from(*value);
        across_filesystems = parsed && parsed->value;
    }
    return services.discover(line.repo, ceilings, across_filesystems, require_trust);
}

server::RunOptions run_options(std::uint64_t idle_timeout_seconds, bool allow_remote) {
    server::RunOptions options;
    options.allow_remote = allow_remote;
    if (idle_timeout_seconds != 0) {
        using Seconds = std::chrono::duration<std::uint64_t>;
        constexpr auto kMaxSeconds = std::chrono::duration_cast<Seconds>(utils::Duration::max());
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
                                              const RepositoryServices& services, int out,
                                              std::optional<std::string>& ready_file) {
    auto parsed = parse_command_line(args);
    if (!parsed) {
        return std::unexpected(Failure(std::make_shared<ReportError>(std::move(parsed.error()))));
    }
    if (std::holds_alternative<HelpRequest>(*parsed)) {
        if (auto written = utils::write_all(out, kHelpText); !written) {
            error::panic("failed printing to stdout: " + error::display_string(written.error()));
        }
        return {};
    }
    const CommandLine& line = std::get<CommandLine>(*parsed);
    ready_file = line.ready_file;

    std::optional<DerivedSettings> derived;
    StartupSettings startup;
    {
        auto repository = open_repository(line, services);
        if (!repository) {
            return std::unexpected(Failure(std::make_shared<ReportError>(
                "opening the repository for filesystem monitoring",
                std::make_shared<error::Error>(std::move(repository.error())))));
        }
        auto settings = server_settings_from_repository(*repository, services.keys);
        if (!settings) {
            return failed(std::move(settings.error()));
        }
        derived = std::move(*settings);
        if (line.command != Command::Path) {
            auto read = read_startup_settings(*repository, services.keys);
            if (!read) {
                return failed(std::move(read.error()));
            }
            startup = *read;
        }
        // The repository is released before the command runs.
    }

    StdoutLock stdout_lock;
    const std::string& endpoint = derived->server.endpoint;
    if (line.command == Command::Path) {
        if (auto printed = path_command(endpoint, out); !printed) {
            return failed(std::move(printed.error()));
        }
        return {};
    }
    if (auto checked =
            server::check_remote_worktree(derived->server.worktree, startup.allow_remote);
        !checked) {
        return failed(std::move(checked.error()));
    }
    LaunchRequest launch{derived->server, derived->absolute_git_dir, line.idle_timeout_seconds,
                         startup};
    Result<void> result;
    switch (line.command) {
    case Command::Run:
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
    case Command::Path:
        break;
    }
    if (!result) {
        return failed(std::move(result.error()));
    }
    return {};
}

} // namespace

int command_line_main(std::span<const std::string> args, const RepositoryServices& services,
                      int out, int err) {
    std::optional<std::string> ready_file;
    auto outcome = run_command_line(args, services, out, ready_file);
    if (outcome) {
        return 0;
    }
    // Only a start that never reported readiness has a launcher waiting.
    struct stat st {};
    if (ready_file && ::lstat(ready_file->c_str(), &st) != 0) {
        write_startup_report(*ready_file, *outcome.error());
    }
    // Nothing is left to report a failed report to.
    (void)utils::write_all(err, exit_report(*outcome.error()));
    return 1;
}

} // namespace zev::cli
