#pragma once

#include <span>
#include <string>

#include "cli/repository_settings.hpp"

namespace zev::cli {

// The program after process start: parses the arguments, opens the
// repository through `open_repository_settings`, derives the settings and
// runs the command. Prints the help on `out`, or the exit report on `err`;
// returns the exit status (0 or 1).
int command_line_main(std::span<const std::string> args, int out, int err);

// The same with the repository opened through `open`.
int command_line_main(std::span<const std::string> args, const OpenRepository& open, int out,
                      int err);

} // namespace zev::cli
