#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/scoped_env.hpp"

namespace zev::discover::testing {

// A private temporary directory (its real path), removed with everything in
// it at the end of the test.
class TempTree {
  public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

  private:
    std::string path_;
};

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

void write_file(const std::string& path, const std::string& content);
void make_dirs(const std::string& path);
std::string real_path(const std::string& path);
// `path` joined onto `base` unless absolute, then resolved.
std::string absolute_real_path(const std::string& base, const std::string& path);

// Changes the process's current directory for the life of the guard.
class ScopedChdir {
  public:
    explicit ScopedChdir(const std::string& dir);
    ~ScopedChdir();
    ScopedChdir(const ScopedChdir&) = delete;
    ScopedChdir& operator=(const ScopedChdir&) = delete;

  private:
    std::string previous_;
};

using ScopedEnv = zev::testing::ScopedEnv;

} // namespace zev::discover::testing
