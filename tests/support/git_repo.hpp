#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zev::testing {

struct GitResult {
    int status = -1;
    std::string out;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs the installed `git` in `cwd` with a sandboxed environment: HOME is
// `home`, system configuration is off, and no variable that selects a
// repository is passed on; `extra` is added. Standard output is captured,
// the trailing newline removed.
GitResult run_git(const std::string& cwd, const std::string& home,
                  const std::vector<std::string>& args, const Environment& extra = {});

// Runs `git` and fails the test when it does not succeed.
std::string git_ok(const std::string& cwd, const std::string& home,
                   const std::vector<std::string>& args);

// A repository with one empty commit on "main".
void init_repo_with_commit(const std::string& path, const std::string& home);

} // namespace zev::testing
