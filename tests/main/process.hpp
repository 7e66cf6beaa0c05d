#pragma once

#include <sys/types.h>

#include <chrono>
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

// A process started as `run_process` starts one, but not waited for: its
// outputs go to the files `output` + ".out" and `output` + ".err", so that
// nothing blocks on a full pipe. Killed and reaped when dropped still running,
// so that a test that gives up on it leaves nothing behind.
class BackgroundProcess {
  public:
    BackgroundProcess(const std::string& program, const std::vector<std::string>& args,
                      const ProcessOptions& options, std::string output);
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;
    ~BackgroundProcess();

    pid_t pid() const { return pid_; }
    // Its result once it has ended, or none while it still runs after `timeout`.
    std::optional<ProcessResult> wait_for(std::chrono::steady_clock::duration timeout);

  private:
    pid_t pid_ = -1;
    std::string output_;
    std::optional<ProcessResult> result_;
};

// The live processes of `program` (compared by their executable file) whose
// first argument is `command` and one of whose later arguments contains
// `part`: a sandbox's daemons, however they were started.
std::vector<pid_t> find_processes(const std::string& program, const std::string& command,
                                  const std::string& part);

} // namespace zev::testing
