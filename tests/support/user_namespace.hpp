#pragma once

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace zev::testing {

// The exit code of a child that could not enter the namespaces it needs.
inline constexpr int kNoNamespace = 77;

// Runs `body` in a forked child inside new namespaces (`flags`, a new user
// namespace at least), where the superuser's file privileges no longer bind
// and per-user limits and mounts can be changed. Returns the child's exit
// code (`body`'s result), `kNoNamespace` when the namespaces cannot be made,
// or -1 when the child did not exit normally. `body` must not use GoogleTest
// assertions: they would not reach the parent.
inline int in_user_namespace(const std::function<int()>& body, int flags = CLONE_NEWUSER) {
    pid_t child = ::fork();
    if (child == 0) {
        ::_exit(::unshare(flags) == 0 ? body() : kNoNamespace);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

} // namespace zev::testing
