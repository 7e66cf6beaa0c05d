/*
 * Turns the words after the program name into a CommandLine, a HelpRequest or a ReportError. One
 * pass walks the words from left to right, storing options and collecting everything else. Only
 * afterwards is the command word looked up and the collected words matched against what that
 * command takes. Nothing here touches the repository or the daemon.
 */
#include "cli/command_line.hpp"

#include <array>
#include <memory>
#include <vector>

#include "bstr/utf8.hpp"
#include "utils/parse_int.hpp"

namespace zev::cli {

namespace {

struct CommandWord {
    std::string_view word;
    Command command;
};

constexpr std::array<CommandWord, 8> kCommands = {{
    {"run", Command::Run},
    {"start", Command::Start},
    {"stop", Command::Stop},
    {"status", Command::Status},
    {"flush", Command::Flush},
    {"query", Command::Query},
    {"hook", Command::Hook},
    {"path", Command::Path},
}};

std::optional<Command> command_of(std::string_view word) {
    if (!bstr::is_valid_utf8(word)) {
        return std::nullopt;
    }
    for (const CommandWord& entry : kCommands) {
        if (entry.word == word) {
            return entry.command;
        }
    }
    return std::nullopt;
}

// An unknown word yields an empty optional, which equals none of the three commands, so the option
// is refused for it as well.
bool takes_idle_timeout(std::string_view word) {
    auto command = command_of(word);
    return command == Command::Run || command == Command::Start || command == Command::Hook;
}

std::unexpected<ReportError> fail(std::string text,
                                  std::shared_ptr<const error::ErrorObject> cause = {}) {
    return std::unexpected(ReportError(std::move(text), std::move(cause)));
}

} // namespace

std::expected<ParsedArguments, ReportError> parse_command_line(std::span<const std::string> args) {
    if (args.empty()) {
        return fail(std::string(kUsageText));
    }
    if (args[0] == "-h" || args[0] == "--help") {
        return HelpRequest{};
    }
    // The command word has to come first: in "--repo x status" the word is "--repo", which no
    // table entry matches, so the line is refused at the end.
    const std::string& word = args[0];
    CommandLine line;
    // Points into `args`, whose strings outlive this call; a word is copied only when it becomes
    // the token.
    std::vector<const std::string*> positional;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--repo") {
            if (i + 1 >= args.size()) {
                return fail("--repo needs a path");
            }
            // Takes the next word whatever it looks like, so "--repo --ready-file" names a
            // repository called "--ready-file". A repeated option overwrites the earlier value.
            line.repo = args[++i];
        } else if (arg == "--ready-file") {
            if (word != "run") {
                return fail("--ready-file is only supported by run");
            }
            if (i + 1 >= args.size()) {
                return fail("--ready-file needs a path");
            }
            line.ready_file = args[++i];
        } else if (arg == "--idle-timeout") {
            if (!takes_idle_timeout(word)) {
                return fail("--idle-timeout is only supported by run, start, and hook");
            }
            if (i + 1 >= args.size()) {
                return fail("--idle-timeout needs a nonnegative number of seconds");
            }
            const std::string& value = args[++i];
            if (!bstr::is_valid_utf8(value)) {
                return fail("--idle-timeout must be a nonnegative number of seconds");
            }
            auto seconds = utils::parse_decimal_u64(value);
            if (!seconds) {
                return fail("--idle-timeout must be a nonnegative number of seconds",
                            std::make_shared<utils::DecimalError>(seconds.error()));
            }
            line.idle_timeout_seconds = *seconds;
        } else {
            // Words with a leading dash land here too when no option matches: "query --x" has the
            // token "--x", while "status --x" fails below.
            positional.push_back(&arg);
        }
    }

    auto command = command_of(word);
    bool fits = false;
    if (command) {
        line.command = *command;
        switch (*command) {
        case Command::Query:
            fits = positional.size() <= 1;
            if (fits && !positional.empty()) {
                line.token = *positional[0];
            }
            break;
        case Command::Hook:
            // The protocol number must be exactly "2": "hook 2 abc" gives the token "abc", while
            // "hook abc" and "hook 1 abc" are refused.
            fits = positional.size() == 2 && *positional[0] == "2";
            if (fits) {
                line.token = *positional[1];
            }
            break;
        default:
            fits = positional.empty();
            break;
        }
    }
    if (!fits) {
        return fail("invalid command or arguments; use --help");
    }
    return line;
}

} // namespace zev::cli
