#pragma once

#include <span>
#include <string>
#include <string_view>

#include "error/result.hpp"

namespace zev::config {

struct GitOutput {
    bool exited_zero = false;
    std::string standard_output;
};

// Runs `git` (found through PATH) with `arguments` in "/", its standard
// input and error on "/dev/null", every signal at its default disposition
// and none blocked, with the variables that would select a
// repository or extra configuration removed and GIT_CONFIG_GLOBAL, GIT_DIR
// and GIT_WORK_TREE set to "/dev/null"; waits for it and returns everything
// it wrote to standard output. An error when it cannot be started.
Result<GitOutput> run_git(std::span<const std::string_view> arguments);

} // namespace zev::config
