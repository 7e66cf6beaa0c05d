// Stands in for the daemon in launcher tests. FAKE_DAEMON_MODE says how it
// behaves; FAKE_DAEMON_REPORT names a file that receives what it was given.

#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace {

// The loop stops one word early so that argv[i + 1] exists. An option standing last therefore
// counts as absent, and the result is empty.
std::string arg_after(int argc, char** argv, const char* option) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0) {
            return argv[i + 1];
        }
    }
    return {};
}

// readlink doesn't terminate what it writes, so the string is built from the returned length.
std::string link_target(const std::string& path) {
    char buffer[4096];
    ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    return n < 0 ? std::string("?") : std::string(buffer, static_cast<std::size_t>(n));
}

// Writes one "key=value" line per fact, which launch_test.cpp picks apart by prefix. Without
// FAKE_DAEMON_REPORT nothing is written.
void write_report(int argc, char** argv) {
    const char* path = std::getenv("FAKE_DAEMON_REPORT");
    if (path == nullptr) {
        return;
    }
    std::string text;
    text += "pid=" + std::to_string(::getpid()) + "\n";
    text += "session_leader=" + std::to_string(::getsid(0) == ::getpid()) + "\n";
    for (int i = 0; i < argc; ++i) {
        text += std::string("arg=") + argv[i] + "\n";
    }
    std::string ready = arg_after(argc, argv, "--ready-file");
    // The directory's mode has to be read now, since the launcher removes its startup directory
    // once the start is over. It is printed in decimal, so 0700 appears as 448.
    std::string ready_dir = ready.substr(0, ready.rfind('/'));
    struct stat st {};
    if (::stat(ready_dir.c_str(), &st) == 0) {
        text += "dir_mode=" + std::to_string(st.st_mode & 07777) + "\n";
    }
    for (char** e = environ; *e != nullptr; ++e) {
        text += std::string("env=") + *e + "\n";
    }
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        // Listing the directory opens a descriptor of its own, which would otherwise show up as if
        // it had been inherited.
        int own = ::dirfd(dir);
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) {
                continue;
            }
            text += std::string("fd=") + entry->d_name + " " +
                    link_target(std::string("/proc/self/fd/") + entry->d_name) + "\n";
        }
        ::closedir(dir);
    }
    // The rename makes the report appear complete in one step. A test that waits for the file to
    // exist can't read half of it.
    std::string temp = std::string(path) + ".part";
    if (FILE* out = std::fopen(temp.c_str(), "w")) {
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
        std::rename(temp.c_str(), path);
    }
}

void write_ready(const std::string& path, const std::string& content) {
    if (FILE* out = std::fopen(path.c_str(), "w")) {
        std::fwrite(content.data(), 1, content.size(), out);
        std::fclose(out);
    }
}

// Leaves a listening-less socket file behind, as a daemon killed between
// bind and readiness would.
void bind_endpoint() {
    // The address is zeroed and at most one byte less than its size is copied, so the path stays
    // terminated.
    const char* endpoint = std::getenv("FAKE_DAEMON_ENDPOINT");
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, endpoint, sizeof address.sun_path - 1);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

[[noreturn]] void wait_forever() {
    while (true) {
        ::pause();
    }
}

} // namespace

// The report is written before the mode is acted on, so it already exists when the launcher sees a
// ready file.
int main(int argc, char** argv) {
    write_report(argc, argv);
    const char* mode_text = std::getenv("FAKE_DAEMON_MODE");
    std::string mode = mode_text == nullptr ? "" : mode_text;
    std::string ready = arg_after(argc, argv, "--ready-file");
    std::string pid = std::to_string(::getpid());
    if (mode == "ready") {
        write_ready(ready, pid + "\n");
        wait_forever();
    }
    // Well formed, but 1 isn't this process's id, so the launcher must not take it as a sign of
    // readiness.
    if (mode == "wrong-pid") {
        write_ready(ready, "1\n");
        wait_forever();
    }
    if (mode == "no-newline") {
        write_ready(ready, pid);
        wait_forever();
    }
    if (mode == "exit3") {
        return 3;
    }
    // The default action is restored first because an ignored signal stays ignored across exec,
    // and the process would then survive the raise.
    if (mode == "signal") {
        ::signal(SIGTERM, SIG_DFL);
        ::raise(SIGTERM);
    }
    // The socket file stays behind and no ready file is written, so the process hangs until the
    // launcher gives up on it.
    if (mode == "bind-and-hang") {
        bind_endpoint();
    }
    // Modes not named above, such as "hang", also end here and never become ready.
    wait_forever();
}
