/*
 * Starts child processes for the tests, either run to completion with output captured through
 * pipes, or left in the background with output going to two files, and also finds running
 * processes through /proc. Both ways of starting share one spawn helper, which sets up the child's
 * descriptors, directory and environment, while the caller keeps its own descriptors and closes
 * them afterwards. A child that ended normally reports its exit code, and one killed by a signal
 * reports -1. A background child is reaped once, either by a wait that sees it end or by the
 * destructor, which kills it first.
 */
#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace zev::testing {

namespace {

// The pointers lead into the strings of `items`, so that vector must outlive the result and stay
// unchanged until the spawn. The closing null is how the child finds the end of argv and envp.
std::vector<char*> c_strings(std::vector<std::string>& items) {
    std::vector<char*> out;
    for (std::string& item : items) {
        out.push_back(item.data());
    }
    out.push_back(nullptr);
    return out;
}

// Starts `program` with standard input on "/dev/null", standard output on
// `out` (unless `options` names a file) and standard error on `err`; -1 when
// it cannot be started.
pid_t spawn(const std::string& program, const std::vector<std::string>& args,
            const ProcessOptions& options, int out, int err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries out these actions in the order they are added, so a relative `stdout_path`
    // is opened before the change of directory.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The file must already exist, since it is opened without O_CREAT, and its old content is not
    // truncated. The descriptor `out` then gets nothing from the child.
    if (options.stdout_path) {
        posix_spawn_file_actions_addopen(&actions, 1, options.stdout_path->c_str(), O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_adddup2(&actions, out, 1);
    }
    // The duplicates on 1 and 2 lose the close-on-exec flag, so they survive into the program
    // while the originals close.
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    if (!options.cwd.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
    }
    std::vector<std::string> argv_items = {program};
    argv_items.insert(argv_items.end(), args.begin(), args.end());
    std::vector<std::string> env_items;
    // The child gets just these variables; nothing is inherited from the test's own environment.
    for (const auto& [name, value] : options.env) {
        env_items.push_back(name + "=" + value);
    }
    env_items.insert(env_items.end(), options.appended_env.begin(), options.appended_env.end());
    auto argv = c_strings(argv_items);
    auto envp = c_strings(env_items);
    pid_t pid = -1;
    int code = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return code == 0 ? pid : -1;
}

int exit_code(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
    int out_pipe[2];
    int err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    // The write ends are closed here right after the spawn, also when it failed: while this
    // process held one, the reads below would never reach end of file.
    pid_t pid = spawn(program, args, options, out_pipe[1], err_pipe[1]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (pid < 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        throw std::runtime_error("posix_spawn failed");
    }

    ProcessResult result;
    // Both pipes are drained together. Reading one to its end first could deadlock with a child
    // blocked on the other, full pipe.
    std::array<pollfd, 2> fds = {{{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}}};
    std::array<std::string*, 2> sinks = {&result.out, &result.err};
    int open_count = 2;
    while (open_count > 0) {
        // There is no timeout: the loop lasts until both pipes close, so a descendant that keeps
        // an inherited write end open prolongs it.
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            std::array<char, 65536> buffer;
            ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (n > 0) {
                sinks[i]->append(buffer.data(), static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // poll ignores a negative descriptor and clears its revents, so the closed pipe is
                // skipped while the other is still read.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = exit_code(status);
    return result;
}

BackgroundProcess::BackgroundProcess(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const ProcessOptions& options, std::string output)
    : output_(std::move(output)) {
    int out = ::open((output_ + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err = ::open((output_ + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out >= 0 && err >= 0) {
        pid_ = spawn(program, args, options, out, err);
    }
    if (out >= 0) {
        ::close(out);
    }
    if (err >= 0) {
        ::close(err);
    }
    if (pid_ < 0) {
        throw std::runtime_error("cannot start " + program);
    }
}

BackgroundProcess::~BackgroundProcess() {
    // A stored result means the child was already reaped, and its pid may by now belong to another
    // process, which must not be killed.
    if (!result_) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

std::optional<ProcessResult>
BackgroundProcess::wait_for(std::chrono::steady_clock::duration timeout) {
    // The child is checked before the deadline, so even a zero timeout looks once. With 25 ms the
    // checks fall at about 0, 10, 20 and 30 ms, and the last one gives up with an empty result. A
    // later call may wait again.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!result_) {
        int status = 0;
        pid_t ended = ::waitpid(pid_, &status, WNOHANG);
        if (ended == pid_) {
            result_ = ProcessResult{exit_code(status), read_file(output_ + ".out"),
                                    read_file(output_ + ".err")};
        } else if (ended < 0 && errno != EINTR) {
            throw std::runtime_error("waitpid failed");
        } else if (std::chrono::steady_clock::now() >= deadline) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return result_;
}

std::vector<pid_t> find_processes(const std::string& program, const std::string& command,
                                  const std::string& part) {
    namespace fs = std::filesystem;
    std::error_code error;
    // The exe links in /proc hold resolved paths, so the program's path is resolved too before
    // comparing.
    const fs::path wanted = fs::canonical(program, error);
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // A process that ended meanwhile, or a zombie, has no executable.
        if (fs::read_symlink(entry.path() / "exe", error) != wanted || error) {
            continue;
        }
        // Read with system calls: one that ends meanwhile fails the read,
        // which a stream would throw for.
        std::string cmdline;
        int fd = ::open((entry.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        std::array<char, 4096> buffer;
        ssize_t n = 0;
        while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) {
            cmdline.append(buffer.data(), static_cast<std::size_t>(n));
        }
        ::close(fd);
        std::vector<std::string> args;
        // Arguments are separated by null bytes, and empty ones are kept: "a\0\0b\0" gives "a", ""
        // and "b".
        for (std::size_t start = 0; start < cmdline.size();) {
            std::size_t end = cmdline.find('\0', start);
            end = end == std::string::npos ? cmdline.size() : end;
            args.push_back(cmdline.substr(start, end - start));
            start = end + 1;
        }
        if (args.size() < 2 || args[1] != command) {
            continue;
        }
        // The search for `part` starts after the program name and the command, and stops at the
        // first match so that a pid is listed once.
        for (std::size_t i = 2; i < args.size(); ++i) {
            if (args[i].find(part) != std::string::npos) {
                found.push_back(static_cast<pid_t>(std::stol(name)));
                break;
            }
        }
    }
    return found;
}

} // namespace zev::testing
