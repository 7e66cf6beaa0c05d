#pragma once

#include <string>
#include <vector>

namespace zev::testing {

struct RunResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs a program with exactly `env` as its environment, standard input from
// /dev/null, and collects its output. Throws when it cannot be started.
RunResult run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env);

} // namespace zev::testing
