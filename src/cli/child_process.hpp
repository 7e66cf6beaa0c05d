#pragma once

#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "error/io_error.hpp"

namespace zev::cli {

// "exit status: 3", "signal: 9 (SIGKILL)", "signal: 6 (SIGABRT) (core dumped)".
std::string wait_status_text(int status);

// A spawned child that this process has not yet reaped. Dropping it without
// `release` kills and reaps the child, so no failed start leaves a process.
class ChildProcess {
  public:
    // Starts `program` with `args` (argv[0] included) and exactly `env`, in a
    // new session, with its standard streams on "/dev/null" and no other
    // descriptor of this process.
    static error::IoResult<ChildProcess> spawn(const std::string& program,
                                               const std::vector<std::string>& args,
                                               const std::vector<std::string>& env);

    ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }

    // The wait status when the child has exited (it is then reaped), none
    // while it runs.
    error::IoResult<std::optional<int>> try_wait();
    // Sends SIGKILL.
    error::IoResult<void> kill();
    // Waits for the child's exit and reaps it.
    error::IoResult<int> wait();
    // Leaves the child running, unwatched.
    void release() { pid_ = -1; }

  private:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}

    pid_t pid_ = -1;
};

} // namespace zev::cli
