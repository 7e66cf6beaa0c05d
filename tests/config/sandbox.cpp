/*
 * The constructor fixes the variables once and each git call gets that same list. The search path
 * comes from the test process, with a fallback, so that git can be found.
 */
#include "sandbox.hpp"

#include <cstdlib>

namespace zev::config::testing {

GitSandbox::GitSandbox() {
    const char* path = std::getenv("PATH");
    env_ = {
        "PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"),
        "HOME=" + dir_.path(),
        "GIT_CONFIG_NOSYSTEM=1",
        "GIT_CONFIG_GLOBAL=/dev/null",
        "LC_ALL=C",
    };
}

RunResult GitSandbox::git(std::vector<std::string> args) const {
    args.insert(args.begin(), "git");
    return run_program(args, env_);
}

} // namespace zev::config::testing
