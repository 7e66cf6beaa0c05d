/*
 * Runs Git as a child process and captures its standard output through a pipe. All that the child
 * inherits is prepared first: file actions for its descriptors and directory, a filtered
 * environment and default signal handling. After the spawn the order matters: the parent closes
 * its write end, reads to the end, closes the read end and then waits. Failures up to the spawn
 * are errors, while later ones show in the returned output and exit flag.
 */
#include "config/source/git_process.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "error/exn.hpp"
#include "error/message.hpp"
#include "utils/fd.hpp"
#include "utils/file_io.hpp"

// POSIX leaves the declaration of `environ` to the program.
extern char** environ;

namespace zev::config {

namespace {

// Spawn attributes that give the child every signal's default disposition
// and an empty signal mask: Git must not inherit our ignored SIGPIPE, nor a
// mask of the calling thread.
class DefaultSignals {
  public:
    // Each step runs only if the one before it succeeded, so `code_` keeps the first failure.
    DefaultSignals() {
        code_ = ::posix_spawnattr_init(&attr_);
        if (code_ != 0) {
            return;
        }
        // Kept apart from `code_` because a later step can fail after initialisation, and the
        // attributes must still be destroyed then.
        initialised_ = true;
        sigset_t all;
        sigset_t none;
        ::sigfillset(&all);
        ::sigemptyset(&none);
        code_ = ::posix_spawnattr_setsigdefault(&attr_, &all);
        if (code_ == 0) {
            code_ = ::posix_spawnattr_setsigmask(&attr_, &none);
        }
        if (code_ == 0) {
            // The signal set and the mask take effect only when these flags are set.
            code_ =
                ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        }
    }
    DefaultSignals(const DefaultSignals&) = delete;
    DefaultSignals& operator=(const DefaultSignals&) = delete;
    ~DefaultSignals() {
        if (initialised_) {
            ::posix_spawnattr_destroy(&attr_);
        }
    }

    bool ok() const { return code_ == 0; }
    // The error number of the step that failed.
    int code() const { return code_; }
    const posix_spawnattr_t* get() const { return &attr_; }

  private:
    posix_spawnattr_t attr_{};
    bool initialised_ = false;
    int code_ = 0;
};

// Here `code_` covers the initialisation alone, so it also tells whether there is anything to
// destroy. Failures to add an action are returned to the caller and leave it unchanged.
class SpawnFileActions {
  public:
    SpawnFileActions() : code_(::posix_spawn_file_actions_init(&actions_)) {}
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    ~SpawnFileActions() {
        if (code_ == 0) {
            ::posix_spawn_file_actions_destroy(&actions_);
        }
    }

    bool ok() const { return code_ == 0; }
    // The error number of the failed initialisation.
    int code() const { return code_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_{};
    int code_;
};

constexpr std::array<std::string_view, 9> kRemovedVariables = {
    "GIT_CONFIG",
    "GIT_DISCOVERY_ACROSS_FILESYSTEM",
    "GIT_OBJECT_DIRECTORY",
    "GIT_ALTERNATE_OBJECT_DIRECTORIES",
    "GIT_COMMON_DIR",
    "GIT_CONFIG_SYSTEM",
    "GIT_CONFIG_NOSYSTEM",
    "GIT_CONFIG_COUNT",
    "GIT_CONFIG_PARAMETERS",
};

// Set to "/dev/null" in the child rather than left unset, whether or not the parent has them.
constexpr std::array<std::string_view, 3> kNulledVariables = {
    "GIT_CONFIG_GLOBAL",
    "GIT_DIR",
    "GIT_WORK_TREE",
};

// The '=' must follow the name directly: "GIT_CONFIG" does not match "GIT_CONFIG_KEY_0=x", whose
// character at index 10 is '_'. The size test keeps that index in range.
bool is_named(std::string_view entry, std::string_view name) {
    return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
}

std::vector<std::string> git_environment() {
    std::vector<std::string> out;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view variable(*entry);
        auto matches = [&](std::string_view name) { return is_named(variable, name); };
        if (std::ranges::any_of(kRemovedVariables, matches) ||
            std::ranges::any_of(kNulledVariables, matches)) {
            continue;
        }
        out.emplace_back(variable);
    }
    // The inherited entries of these names were dropped above, so the child sees one value for
    // each.
    for (std::string_view name : kNulledVariables) {
        out.push_back(std::string(name) + "=/dev/null");
    }
    return out;
}

// The pointers lead into `strings`, which must outlive the result and stay unchanged; the final
// null ends the list for the spawn call.
std::vector<char*> null_terminated(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (auto& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

// Takes the code as an argument because the posix_spawn functions return it instead of setting
// errno.
error::Error cannot_start(int code) {
    return error::raise_over(error::Message("Could not start git"),
                             error::IoError::from_errno(code));
}

bool wait_exited_zero(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    // A child ended by a signal has not exited in this sense and gives false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

Result<GitOutput> run_git(std::span<const std::string_view> arguments) {
    std::array<int, 2> pipe_fds{};
    // Close-on-exec keeps the original pipe descriptors out of Git; the duplicate made at 1 does
    // not carry the flag.
    if (::pipe2(pipe_fds.data(), O_CLOEXEC) != 0) {
        return std::unexpected(cannot_start(errno));
    }
    utils::OwnedFd read_end(pipe_fds[0]);
    utils::OwnedFd write_end(pipe_fds[1]);

    SpawnFileActions actions;
    if (!actions.ok()) {
        return std::unexpected(cannot_start(actions.code()));
    }
    // The pipe goes to 1 before 0 and 2 are opened, in case it sits there.
    if (int code = ::posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), 1);
        code != 0) {
        return std::unexpected(cannot_start(code));
    }
    if (int code = ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
        code != 0) {
        return std::unexpected(cannot_start(code));
    }
    if (int code = ::posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
        code != 0) {
        return std::unexpected(cannot_start(code));
    }
    if (int code = ::posix_spawn_file_actions_addchdir_np(actions.get(), "/"); code != 0) {
        return std::unexpected(cannot_start(code));
    }

    std::vector<std::string> argv_strings{"git"};
    argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = null_terminated(argv_strings);
    std::vector<std::string> env_strings = git_environment();
    std::vector<char*> envp = null_terminated(env_strings);

    DefaultSignals signals;
    if (!signals.ok()) {
        return std::unexpected(cannot_start(signals.code()));
    }
    pid_t pid = 0;
    if (int code =
            ::posix_spawnp(&pid, "git", actions.get(), signals.get(), argv.data(), envp.data());
        code != 0) {
        return std::unexpected(cannot_start(code));
    }
    // While the parent holds a write end, the pipe never reports end of file and the read below
    // would not finish.
    write_end.reset();

    GitOutput output;
    // The listing is small; the bound only keeps a runaway child from filling memory.
    constexpr std::size_t kOutputLimit = 64 * 1024 * 1024;
    // A failed read is not reported: the output stays empty and the child is still waited for.
    if (auto read = utils::read_to_end(read_end.get(), kOutputLimit)) {
        output.standard_output = std::move(*read);
    }
    // Closed before the wait: a child still writing then gets SIGPIPE or a write error instead of
    // blocking on a full pipe, which would leave both processes waiting.
    read_end.reset();
    output.exited_zero = wait_exited_zero(pid);
    return output;
}

} // namespace zev::config
