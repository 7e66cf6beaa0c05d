#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zev::testing {

struct ProcessResult {
    // The exit code, or -1 when the process ended by a signal.
    int status = -1;
    std::string out;
    std::string err;
};

struct ProcessOptions {
    std::string cwd;
    std::map<std::string, std::string> env;
    // "NAME=VALUE" entries placed after those of `env`, as given: a name may
    // come twice.
    std::vector<std::string> appended_env;
    // Standard output goes to this file instead of a pipe ("/dev/full").
    std::optional<std::string> stdout_path;
};

// Runs `program` with `args` (argv[0] excluded), exactly the given
// environment, and its standard input on "/dev/null"; collects both outputs.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options);

} // namespace zev::testing
