#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "cli/report.hpp"

namespace zev::cli {

enum class Command { Run, Start, Stop, Status, Flush, Query, Hook, Path };

// The parsed arguments. Paths and tokens keep their bytes.
struct CommandLine {
    Command command = Command::Status;
    std::string repo = ".";
    // Only with `run`.
    std::optional<std::string> ready_file;
    // Only with `run`, `start` and `hook`; 0 means no idle shutdown.
    std::uint64_t idle_timeout_seconds = 0;
    // `query`: the optional token (empty when omitted); `hook`: the token.
    std::string token;

    friend bool operator==(const CommandLine&, const CommandLine&) = default;
};

// "-h" or "--help" as the first argument.
struct HelpRequest {
    friend bool operator==(HelpRequest, HelpRequest) = default;
};

using ParsedArguments = std::variant<CommandLine, HelpRequest>;

inline constexpr std::string_view kUsageText =
    "usage: zev-fsmonitor <run|start|stop|status|flush|query|hook|path> [--repo PATH]; use --help";

// The two lines printed for --help, each ended by a newline.
inline constexpr std::string_view kHelpText =
    "zev-fsmonitor <run|start|stop|status|flush|query [TOKEN]|hook 2 TOKEN|path> [--repo PATH]\n"
    "run, start, and hook accept --idle-timeout SECONDS (0 disables idle shutdown; default: 0)\n";

// Parses the arguments after the program name. Option errors are reported
// where the option stands, before the command word is checked.
std::expected<ParsedArguments, ReportError> parse_command_line(std::span<const std::string> args);

} // namespace zev::cli
