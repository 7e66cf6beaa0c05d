#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zev::config::testing {

// A temporary directory, removed with everything in it when dropped.
class TempDir {
  public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const { return path_; }
    // Writes `bytes` to `name` inside the directory and returns its path.
    std::filesystem::path write(std::string_view name, std::string_view bytes) const;

  private:
    std::filesystem::path path_;
};

struct RunResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs a program with exactly `env` as its environment, standard input from
// /dev/null, and collects its output.
RunResult run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env);

// Runs the installed git in a sandbox: HOME is a temporary directory, the
// system and global files are off, so the machine's configuration never
// leaks in.
class GitSandbox {
  public:
    GitSandbox();

    const TempDir& dir() const { return dir_; }
    const std::filesystem::path& home() const { return dir_.path(); }
    const std::vector<std::string>& env() const { return env_; }
    RunResult git(std::vector<std::string> args) const;

  private:
    TempDir dir_;
    std::vector<std::string> env_;
};

std::string read_file(const std::filesystem::path& path);

} // namespace zev::config::testing
