#include "cli/launch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bstr/utf8.hpp"
#include "cli/child_process.hpp"
#include "cli/report.hpp"
#include "error/chain.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/result.hpp"
#include "ipc/client.hpp"
#include "lock/acquire.hpp"
#include "path/path_buffer.hpp"
#include "path/read_link.hpp"
#include "tempfile/temp_dir.hpp"
#include "utils/clock.hpp"
#include "utils/fd.hpp"
#include "utils/file_io.hpp"

namespace zev::cli {

namespace {

using error::IoError;
using error::Message;
using utils::Clock;
using utils::Duration;

constexpr std::chrono::milliseconds kPollInterval{20};
constexpr std::string_view kStartupDirPrefix = "zev-fsmonitor-start-";
// Far longer than any start; keeps the deadline arithmetic in range.
constexpr std::uint64_t kMaxStartTimeoutSeconds = 100ULL * 365 * 24 * 3600;
// A pid, a line feed and room to notice anything longer.
constexpr std::size_t kReadyFileLimit = 64;
// What a failed daemon's report may add to the launcher's; the rest is cut.
constexpr std::size_t kStartupReportLimit = 64 * 1024;

// Where a daemon started with `ready_file` leaves its report when it fails:
// beside the ready file, in the launcher's private startup directory.
std::string startup_report_path(std::string_view ready_file) {
    return std::string(ready_file) + ".error";
}

Result<std::string> startup_dir_parent() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir == nullptr) {
        return std::string("/tmp");
    }
    std::string_view value(tmpdir);
    if (!value.empty() && value.front() == '/') {
        return std::string(value);
    }
    auto cwd = utils::current_dir();
    if (!cwd) {
        return std::unexpected(error::make_error(std::move(cwd.error())));
    }
    return path::join(*cwd, value);
}

Result<tempfile::TempDir> create_startup_dir() {
    auto parent = startup_dir_parent();
    if (!parent) {
        return std::unexpected(
            error::raise_over(Message("creating a private filesystem monitor startup channel"),
                              std::move(parent.error())));
    }
    // Private (0700): nobody else may plant or read the ready file.
    auto dir = tempfile::TempDir::create(*parent, kStartupDirPrefix);
    if (!dir) {
        return std::unexpected(
            error::raise_over(Message("creating a private filesystem monitor startup channel"),
                              std::move(dir.error())));
    }
    return std::move(*dir);
}

// Whether the ready file holds exactly `expected`. A missing file, a partly
// written one or any other content is "not yet".
error::IoResult<bool> ready_file_matches(const std::string& path, std::string_view expected) {
    utils::OwnedFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        if (errno == ENOENT) {
            return false;
        }
        return std::unexpected(IoError::last_os_error());
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return std::unexpected(IoError::last_os_error());
    }
    if (!S_ISREG(st.st_mode)) {
        return false;
    }
    std::array<char, kReadyFileLimit> buffer{};
    auto filled = utils::read_until_full(fd.get(), buffer);
    if (!filled) {
        return take_error(filled);
    }
    return std::string_view(buffer.data(), *filled) == expected;
}

// After a killed start: a socket file that nobody answers on is what the
// killed daemon left; remove it under the endpoint's lock, as a daemon would.
void remove_orphaned_endpoint(const std::string& endpoint) {
    auto held = lock::acquire_lock(endpoint, lock::LockWaitMode{std::chrono::milliseconds(100)});
    if (!held) {
        return;
    }
    auto running = ipc::probe_endpoint(endpoint);
    struct stat st {};
    if (running && !*running && ::lstat(endpoint.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
        st.st_uid == ::geteuid()) {
        ::unlink(endpoint.c_str());
    }
    lock::release_lock(std::move(*held));
}

// Kills and reaps a child whose start failed; a failing step replaces the
// start's own failure.
error::Error clean_up_failed_start(ChildProcess& child, error::Error failure,
                                   const std::string& endpoint) {
    auto killed = child.kill();
    if (!killed) {
        auto exited = child.try_wait();
        if (!exited) {
            return error::raise_over(Message("checking the failed daemon child"),
                                     std::move(exited.error()));
        }
        if (!exited->has_value()) {
            // It cannot be stopped; waiting for it would hang the caller.
            child.release();
            return error::raise_over(Message("stopping the daemon after unsuccessful startup"),
                                     std::move(killed.error()));
        }
        return failure;
    }
    auto reaped = child.wait();
    if (!reaped) {
        return error::raise_over(Message("reaping the daemon after unsuccessful startup"),
                                 std::move(reaped.error()));
    }
    remove_orphaned_endpoint(endpoint);
    return failure;
}

// The report a failed daemon left beside the ready file, as a chain of
// texts (each already holding its own location), or none.
std::shared_ptr<const error::ErrorObject> read_startup_report(const std::string& ready_file) {
    const std::string path = startup_report_path(ready_file);
    utils::OwnedFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return nullptr;
    }
    auto content = utils::read_to_end(fd.get(), kStartupReportLimit);
    if (!content || content->empty()) {
        return nullptr;
    }
    content->resize(std::min(content->size(), kStartupReportLimit));
    std::vector<std::string_view> texts;
    std::string_view rest = *content;
    while (!rest.empty()) {
        std::size_t end = rest.find('\0');
        texts.push_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    std::shared_ptr<const error::ErrorObject> chain;
    for (auto text = texts.rbegin(); text != texts.rend(); ++text) {
        chain = std::make_shared<ReportError>(bstr::to_lossy_utf8(*text), std::move(chain));
    }
    return chain;
}

// Polls the child and the ready file until the daemon is ready, the child
// exits, or the start timeout runs out.
Result<void> await_ready(ChildProcess& child, const std::string& ready_file,
                         std::string_view expected, std::uint64_t timeout_seconds) {
    const Duration timeout =
        std::chrono::seconds(std::min(timeout_seconds, kMaxStartTimeoutSeconds));
    const auto start = Clock::now();
    while (true) {
        auto exited = child.try_wait();
        if (!exited) {
            return std::unexpected(error::raise_over(Message("checking filesystem monitor startup"),
                                                     std::move(exited.error())));
        }
        if (exited->has_value()) {
            // The daemon's own report, when it left one, says why.
            return std::unexpected(error::make_error(
                ReportError(fmt::format("filesystem monitor exited during startup: {}",
                                        wait_status_text(**exited)),
                            read_startup_report(ready_file))));
        }
        auto ready = ready_file_matches(ready_file, expected);
        if (!ready) {
            return std::unexpected(
                error::raise_over(Message("reading filesystem monitor startup notification"),
                                  std::move(ready.error())));
        }
        if (*ready) {
            return {};
        }
        if (utils::saturating_elapsed(Clock::now(), start) >= timeout) {
            // The value and the key that set it, so that a slow start can be
            // given more time.
            return std::unexpected(error::make_error(
                Message("filesystem monitor did not become ready before the startup deadline")
                    .with_class(error::ErrorClass::conflict())
                    .with("key", error::string_value("fsmonitor.startTimeout"))
                    .with("limit", std::uint64_t{timeout_seconds})));
        }
        Duration left = timeout - utils::saturating_elapsed(Clock::now(), start);
        Duration pause = std::min<Duration>(kPollInterval, std::max(left, Duration::zero()));
        if (pause > Duration::zero()) {
            std::this_thread::sleep_for(pause);
        }
    }
}

IoError not_a_regular_file() {
    return IoError::with_message(error::IoErrorKind::InvalidInput, "not a regular file");
}

// The ready file's content for a daemon with process id `pid`.
std::string ready_file_content(long pid) {
    return fmt::format("{}\n", pid);
}

// Nothing is prepared for a start that a running daemon makes pointless.
Result<void> refuse_running_daemon(const std::string& endpoint) {
    auto running = ipc::probe_endpoint(endpoint);
    if (!running) {
        return take_error(running);
    }
    if (*running) {
        return std::unexpected(
            error::make_error(Message("a daemon already owns the native IPC endpoint")
                                  .with_class(error::ErrorClass::conflict())));
    }
    return {};
}

// Everything after the probe: the startup directory, the child and the wait.
Result<void> spawn_and_await(const LaunchRequest& request, const std::string& program,
                             const std::string& argv0, const EnvironmentSnapshot& inherited) {
    const server::ServerSettings& settings = request.settings;
    auto dir = create_startup_dir();
    if (!dir) {
        return take_error(dir);
    }
    const std::string ready_file = path::join(dir->path(), "ready");

    std::vector<std::string> args = {argv0};
    auto tail = child_arguments(settings.worktree, request.idle_timeout_seconds, ready_file);
    args.insert(args.end(), tail.begin(), tail.end());
    auto env = child_environment(inherited, settings, request.git_dir, request.startup);
    if (!env) {
        return take_error(env);
    }

    auto child = ChildProcess::spawn(program, args, *env);
    if (!child) {
        return std::unexpected(
            error::raise_over(Message("starting the filesystem monitor from this executable"),
                              std::move(child.error())));
    }
    const std::string expected = ready_file_content(child->pid());
    auto ready = await_ready(*child, ready_file, expected, request.startup.start_timeout_seconds);
    if (!ready) {
        if (child->pid() <= 0) {
            return ready; // the child has exited and was reaped already
        }
        return std::unexpected(
            clean_up_failed_start(*child, std::move(ready.error()), settings.endpoint));
    }
    child->release();
    return {};
}

} // namespace

Result<void> launch_program(const LaunchRequest& request, const std::string& program,
                            const std::string& argv0, const EnvironmentSnapshot& inherited) {
    if (auto refused = refuse_running_daemon(request.settings.endpoint); !refused) {
        return refused;
    }
    return spawn_and_await(request, program, argv0, inherited);
}

Result<void> launch_daemon(const LaunchRequest& request) {
    if (auto refused = refuse_running_daemon(request.settings.endpoint); !refused) {
        return refused;
    }
    auto exe = path::read_link("/proc/self/exe");
    if (!exe) {
        return std::unexpected(
            error::raise_over(Message("starting the filesystem monitor from this executable"),
                              std::move(exe.error())));
    }
    // "/proc/self/exe" still names this program when its file has been
    // replaced or removed since it started.
    return spawn_and_await(request, "/proc/self/exe", *exe, environment_snapshot());
}

Result<void> write_ready_file(const std::string& path) {
    auto report = [&path](IoError io) {
        return std::unexpected(
            error::raise_over(Message("reporting filesystem monitor startup to the parent")
                                  .with("path", error::path_value(path)),
                              std::move(io)));
    };
    // The caller names the file: an old one is truncated. A symbolic link in
    // its place is refused, so that a link planted in a shared directory
    // cannot make this process truncate another file. Anything but a regular
    // file is refused too: a FIFO would hold this thread in `open` past the
    // server's end, and a device or a terminal is nobody's ready file.
    utils::OwnedFd fd(::open(
        path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (!fd) {
        // Only a FIFO nobody reads, a socket or a device without its driver
        // fails so.
        return report(errno == ENXIO ? not_a_regular_file() : IoError::last_os_error());
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return report(IoError::last_os_error());
    }
    if (!S_ISREG(st.st_mode)) {
        return report(not_a_regular_file());
    }
    if (::ftruncate(fd.get(), 0) != 0) {
        return report(IoError::last_os_error());
    }
    const std::string content = ready_file_content(static_cast<long>(::getpid()));
    if (auto written = utils::write_all(fd.get(), content); !written) {
        return report(std::move(written.error()));
    }
    return {};
}

void write_startup_report(const std::string& ready_file, const error::ErrorObject& failure) {
    std::string content;
    for (const std::string& entry : error::report_entries(failure)) {
        content.append(entry);
        content.push_back('\0');
    }
    const std::string path = startup_report_path(ready_file);
    utils::OwnedFd fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd) {
        // Only a help for the launcher: nobody is left to tell of a failure.
        (void)utils::write_all(fd.get(), content);
    }
}

error::Error start_and_query_error(Result<void> start, error::Error query_error) {
    if (start) {
        return error::raise_over(Message("querying the filesystem monitor after startup"),
                                 std::move(query_error));
    }
    auto location = std::source_location::current();
    error::Exn tree(std::move(start.error()), location);
    tree.add_child(error::Exn(std::move(query_error), location));
    return error::raise_over(Message("starting and querying the filesystem monitor"),
                             std::move(tree).into_error());
}

} // namespace zev::cli
