#pragma once

#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

namespace zev::config::testing {

using zev::testing::read_file;
using zev::testing::run_program;
using zev::testing::RunResult;
using zev::testing::TempDir;

// Runs the installed git in a sandbox: HOME is a temporary directory, the
// system and global files are off, so the machine's configuration never
// leaks in.
class GitSandbox {
  public:
    GitSandbox();

    const TempDir& dir() const { return dir_; }
    const std::string& home() const { return dir_.path(); }
    const std::vector<std::string>& env() const { return env_; }
    RunResult git(std::vector<std::string> args) const;

  private:
    TempDir dir_;
    std::vector<std::string> env_;
};

} // namespace zev::config::testing
