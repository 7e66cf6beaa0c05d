#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/entry.hpp"
#include "error/panic.hpp"

namespace {

// The exit status of a failed internal invariant.
constexpr int kPanicStatus = 70;

// Reopens every closed standard descriptor on "/dev/null", so that no file
// this process opens later becomes its standard input, output or error.
void ensure_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        int opened = ::open("/dev/null", O_RDWR);
        if (opened < 0) {
            ::_exit(kPanicStatus);
        }
        if (opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    ensure_standard_descriptors();
    // A write to a closed pipe or socket is an ordinary I/O error.
    ::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    try {
        return zev::cli::command_line_main(args, STDOUT_FILENO, STDERR_FILENO);
    } catch (const zev::error::Panic& panic) {
        std::string diagnostic = zev::error::panic_diagnostic(panic, "main");
        diagnostic.push_back('\n');
        std::fwrite(diagnostic.data(), 1, diagnostic.size(), stderr);
        std::fflush(stderr);
        return kPanicStatus;
    }
}
