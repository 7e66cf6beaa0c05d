#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "process.hpp"
#include "support/temp_dir.hpp"

namespace zev::testing {

// A private HOME and TMPDIR, an environment without the caller's Git
// variables, and helpers that run the built executable and the installed git.
class Sandbox {
  public:
    Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
    // Stops every daemon started for a worktree handed to `track`.
    ~Sandbox();

    const std::string& root() const { return root_; }
    std::string tmp() const { return root_ + "/tmp"; }
    std::map<std::string, std::string> env() const { return env_; }

    ProcessResult zev(const std::vector<std::string>& args, const std::string& cwd,
                      const std::map<std::string, std::string>& extra = {},
                      std::optional<std::string> stdout_path = std::nullopt) const;
    // `zev` with "NAME=VALUE" entries after the environment's own.
    ProcessResult zev_appending(const std::vector<std::string>& args, const std::string& cwd,
                                const std::map<std::string, std::string>& extra,
                                const std::vector<std::string>& appended) const;
    // `zev` started in the background, its outputs in `output` + ".out" and ".err".
    BackgroundProcess zev_background(const std::vector<std::string>& args, const std::string& cwd,
                                     const std::string& output) const;
    ProcessResult git(const std::vector<std::string>& args, const std::string& cwd,
                      const std::map<std::string, std::string>& extra = {}) const;
    // `git` that must succeed; returns its standard output.
    std::string git_ok(const std::vector<std::string>& args, const std::string& cwd,
                       const std::map<std::string, std::string>& extra = {}) const;

    // A committed repository at root/<name> with the given files.
    std::string make_repo(const std::string& name,
                          const std::map<std::string, std::string>& files) const;
    // The same, whose ".git" is a file naming the Git directory root/<name>.git
    // (`git init --separate-git-dir`).
    std::string make_separate_repo(const std::string& name,
                                   const std::map<std::string, std::string>& files) const;
    // Remembers a worktree whose daemon the sandbox stops at the end.
    void track(const std::string& worktree) { tracked_.push_back(worktree); }

    // Names under TMPDIR that start with `prefix`.
    std::vector<std::string> tmp_entries(const std::string& prefix) const;

  private:
    TempDir dir_;
    std::string root_;
    std::map<std::string, std::string> env_;
    std::vector<std::string> tracked_;
};

void write_file(const std::string& path, const std::string& content);

// The executable under test.
std::string zev_program();

} // namespace zev::testing
