/*
 * Forks a child that runs git with a hand-built environment, collects its standard output through
 * a pipe and turns the wait status into a number. Git's error output goes to /dev/null, so a
 * caller has only the status and the captured text to judge by. The other helpers are built on
 * that: one adds a test expectation on the status, and the last chains two such checked calls.
 */
#include "support/git_repo.hpp"

#include <cstdlib>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/files.hpp"

namespace zev::testing {

GitResult run_git(const std::string& cwd, const std::string& home,
                  const std::vector<std::string>& args, const Environment& extra) {
    std::vector<std::string> env = {
        "HOME=" + home,
        "GIT_CONFIG_NOSYSTEM=1",
        "LC_ALL=C",
        "GIT_AUTHOR_NAME=Zev Test",
        "GIT_AUTHOR_EMAIL=zev@example.invalid",
        "GIT_COMMITTER_NAME=Zev Test",
        "GIT_COMMITTER_EMAIL=zev@example.invalid",
    };
    if (const char* path = std::getenv("PATH")) {
        env.push_back(std::string("PATH=") + path);
    }
    for (const auto& [name, value] : extra) {
        env.push_back(name + "=" + value);
    }
    // These pointers borrow the strings in `env`, which must not grow from here on. Both arrays
    // are ready before the fork, so the child has no memory to allocate.
    std::vector<char*> envp;
    for (auto& entry : env) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> argv_storage = {"git"};
    argv_storage.insert(argv_storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : argv_storage) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    int pipe_fds[2];
    // Both pipe ends close on exec, but the copy `dup2` puts at descriptor 1 does not inherit the
    // flag and stays open in git.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2 failed";
        return {};
    }
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipe_fds[1], 1);
        int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ::dup2(null_fd, 0);
        ::dup2(null_fd, 2);
        if (::chdir(cwd.c_str()) != 0) {
            ::_exit(127);
        }
        ::execvpe("git", argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    GitResult result;
    char buffer[4096];
    ssize_t got = 0;
    // Reads to end of file before waiting: git would block on a full pipe and never exit if the
    // order were reversed.
    while ((got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
        result.out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // 127 also stands for a failed `chdir` or exec, and -1 for death by a signal.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Strips every newline at the end, so "a\n\n" becomes "a".
    while (!result.out.empty() && result.out.back() == '\n') {
        result.out.pop_back();
    }
    return result;
}

std::string git_ok(const std::string& cwd, const std::string& home,
                   const std::vector<std::string>& args) {
    GitResult result = run_git(cwd, home, args);
    EXPECT_EQ(result.status, 0) << "git " << (args.empty() ? "" : args.front()) << " in " << cwd;
    return result.out;
}

void init_repo_with_commit(const std::string& path, const std::string& home) {
    make_dirs(path);
    git_ok(path, home, {"init", "-q", "-b", "main"});
    git_ok(path, home, {"commit", "-q", "--allow-empty", "-m", "first"});
}

} // namespace zev::testing
