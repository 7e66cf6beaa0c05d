/*
 * Starts a detached child process and collects its end. `pid_` ties the methods together: it is
 * positive while the child has not been reaped and -1 once `wait` or `try_wait` has its status,
 * after which no method signals or waits for that number again. A child still held at destruction
 * is killed and reaped.
 */
#include "cli/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

namespace zev::cli {

namespace {

// Cleans up spawn attributes and file actions on every path.
struct SpawnSetup {
    posix_spawnattr_t attr{};
    posix_spawn_file_actions_t actions{};
    // Set only after the matching init succeeds, so the destructor never destroys an object that
    // was not initialised.
    bool attr_ready = false;
    bool actions_ready = false;

    ~SpawnSetup() {
        if (actions_ready) {
            posix_spawn_file_actions_destroy(&actions);
        }
        if (attr_ready) {
            posix_spawnattr_destroy(&attr);
        }
    }
};

// The pointers lead into the strings of `items`, which must outlive the result and stay unchanged.
// The closing null marks the end of the list for `posix_spawn`.
std::vector<char*> c_strings(const std::vector<std::string>& items) {
    std::vector<char*> out;
    out.reserve(items.size() + 1);
    for (const std::string& item : items) {
        out.push_back(const_cast<char*>(item.c_str()));
    }
    out.push_back(nullptr);
    return out;
}

} // namespace

// Takes the raw status from `waitpid`, not an exit code: on Linux 256 reads "exit status: 1" and 9
// reads "signal: 9 (SIGKILL)".
std::string wait_status_text(int status) {
    if (WIFEXITED(status)) {
        return fmt::format("exit status: {}", WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        int signal = WTERMSIG(status);
        std::string text = fmt::format("signal: {}", signal);
        // Null for a number without a name; the text then keeps the number alone.
        if (const char* name = ::sigabbrev_np(signal)) {
            text += fmt::format(" (SIG{})", name);
        }
        if (WCOREDUMP(status)) {
            text += " (core dumped)";
        }
        return text;
    }
    return fmt::format("unrecognised wait status: {:#x}", status);
}

// `args` is the complete argv, its first item being the child's argv[0]. `program` is used as a
// path, without a search through PATH.
error::IoResult<ChildProcess> ChildProcess::spawn(const std::string& program,
                                                  const std::vector<std::string>& args,
                                                  const std::vector<std::string>& env) {
    // A C string ends at its first NUL, so such an argument would reach the child cut short.
    for (const std::string& item : args) {
        if (item.find('\0') != std::string::npos) {
            return std::unexpected(error::IoError::with_message(error::IoErrorKind::InvalidInput,
                                                                "nul byte found in provided data"));
        }
    }
    SpawnSetup setup;
    // The spawn functions return the error number instead of setting errno, hence
    // `from_errno(code)` throughout.
    int code = posix_spawnattr_init(&setup.attr);
    if (code != 0) {
        return std::unexpected(error::IoError::from_errno(code));
    }
    setup.attr_ready = true;
    code = posix_spawn_file_actions_init(&setup.actions);
    if (code != 0) {
        return std::unexpected(error::IoError::from_errno(code));
    }
    setup.actions_ready = true;

    // The daemon gets a session of its own and must hold none of its
    // starter's descriptors: Git waits for the hook's pipes to close.
    short flags = POSIX_SPAWN_SETSID;
    // The file actions run in the order they are added: /dev/null becomes descriptor 0, is copied
    // to 1 and 2, and then all from 3 up are closed. It is opened for reading and writing because
    // the three share it.
    if ((code = posix_spawnattr_setflags(&setup.attr, flags)) != 0 ||
        (code = posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDWR,
                                                 0)) != 0 ||
        (code = posix_spawn_file_actions_adddup2(&setup.actions, STDIN_FILENO, STDOUT_FILENO)) !=
            0 ||
        (code = posix_spawn_file_actions_adddup2(&setup.actions, STDIN_FILENO, STDERR_FILENO)) !=
            0 ||
        (code = posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1)) != 0) {
        return std::unexpected(error::IoError::from_errno(code));
    }

    std::vector<char*> argv = c_strings(args);
    std::vector<char*> envp = c_strings(env);
    pid_t pid = -1;
    code =
        ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
    if (code != 0) {
        return std::unexpected(error::IoError::from_errno(code));
    }
    return ChildProcess(pid);
}

ChildProcess::~ChildProcess() {
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGKILL);
    int status = 0;
    // Waiting after the kill leaves no zombie behind; a signal that interrupts the wait only
    // restarts it.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

// Does not block: an empty optional means the child is still running. A failed call leaves `pid_`
// as it was.
error::IoResult<std::optional<int>> ChildProcess::try_wait() {
    // pid -1 would name every child (or, for kill, every process).
    if (pid_ <= 0) {
        return std::unexpected(error::IoError::from_errno(ECHILD));
    }
    int status = 0;
    pid_t done = -1;
    do {
        done = ::waitpid(pid_, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done < 0) {
        return std::unexpected(error::IoError::last_os_error());
    }
    if (done == 0) {
        return std::nullopt;
    }
    // The system may give a reaped pid to another process, so it must not be signalled again.
    pid_ = -1;
    return status;
}

// Only sends the signal. `pid_` stays set, so `wait` or `try_wait` still has to collect the
// status.
error::IoResult<void> ChildProcess::kill() {
    if (pid_ <= 0) {
        return std::unexpected(error::IoError::from_errno(ESRCH));
    }
    if (::kill(pid_, SIGKILL) != 0) {
        return std::unexpected(error::IoError::last_os_error());
    }
    return {};
}

// Blocks until the child ends and returns the raw status that `wait_status_text` reads. A second
// call after success gives ECHILD.
error::IoResult<int> ChildProcess::wait() {
    if (pid_ <= 0) {
        return std::unexpected(error::IoError::from_errno(ECHILD));
    }
    int status = 0;
    pid_t done = -1;
    do {
        done = ::waitpid(pid_, &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done < 0) {
        return std::unexpected(error::IoError::last_os_error());
    }
    pid_ = -1;
    return status;
}

} // namespace zev::cli
