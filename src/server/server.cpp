/*
 * Starts the filesystem monitor on a thread of its own and returns to the caller once it is
 * watching or has failed. `start_server` checks the options, spawns the thread and blocks on a
 * one-slot channel. On the thread, `serve` resolves the paths, takes the endpoint, registers the
 * watches, sends the resolved endpoint through the channel and enters the event loop. If `serve`
 * ends before sending, the sender goes with its arguments, the wait ends empty, and the error is
 * fetched by joining the thread.
 */
#include "server/server.hpp"

#include <malloc.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string_view>

#include <fmt/format.h>

#include "bstr/utf8.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/result.hpp"
#include "ipc/endpoint.hpp"
#include "ipc/short_path.hpp"
#include "notify/notifier.hpp"
#include "path/canonical.hpp"
#include "path/path_buffer.hpp"
#include "server/change_log.hpp"
#include "server/event_loop.hpp"
#include "server/monitor.hpp"
#include "server/remote_fs.hpp"
#include "server/strip_root.hpp"
#include "server/wake_signal.hpp"
#include "trace/context.hpp"
#include "utils/channel.hpp"

namespace zev::server {
namespace {

using error::IoError;
using error::IoErrorKind;
using error::Message;

constexpr notify::NotifyConfig kNotifyConfig{4096, 4194304};
// Two levels below the Git directory: `register_coverage` makes the parent and then the directory
// itself, one `mkdir` each.
constexpr std::string_view kCookieDir = "fsmonitor--daemon/cookies";

// Filled by `resolve_paths`. The three directories are canonical, which the prefix comparisons
// made with them depend on; of the endpoint only the parent directory is.
struct ResolvedPaths {
    std::string worktree;
    std::string git_dir;
    std::string common_dir;
    std::string endpoint;
};

// Emptiness is tested first because `front` on an empty string is undefined.
Result<void> require_absolute(std::string_view field, const std::string& path) {
    if (path.empty() || path.front() != '/') {
        return std::unexpected(error::make_error(Message(fmt::format(
            "filesystem monitor {} must be absolute: {}", field, bstr::to_lossy_utf8(path)))));
    }
    return {};
}

Result<std::string> resolve(const std::string& path, const char* context) {
    auto resolved = zev::path::canonicalize(path);
    if (!resolved) {
        return std::unexpected(error::raise_over(Message(context), std::move(resolved.error())));
    }
    return std::move(*resolved);
}

// Links are followed, and a path that cannot be read gets the same error as one that is no
// directory.
Result<void> require_directory(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return std::unexpected(error::make_error(Message(fmt::format(
            "filesystem monitor root must be a directory: {}", bstr::to_lossy_utf8(path)))));
    }
    return {};
}

// A Git directory at or above the worktree would make every worktree path
// look like Git's own and hide every change.
Result<void> require_outside_worktree(std::string_view field, const std::string& dir,
                                      const std::string& worktree) {
    // Succeeds when `dir` is the worktree or an ancestor of it: for the worktree "/src/w",
    // "/src/w" and "/src" are refused, while "/src/w/.git" passes.
    if (strip_root(worktree, dir)) {
        return std::unexpected(error::make_error(
            Message(fmt::format("filesystem monitor {} must not contain the worktree: {}", field,
                                bstr::to_lossy_utf8(dir)))));
    }
    return {};
}

// The context of a failure about the endpoint or its directory, naming the
// path and, when configuration chose it, the key the user can change.
Message endpoint_context(const char* text, std::string_view path,
                         const std::optional<std::string>& key) {
    Message context(text);
    context.with("path", error::path_value(path));
    if (key) {
        context.with("key", error::string_value(*key));
    }
    return context;
}

// Canonicalises only the parent and joins the last component as given, so the endpoint itself need
// not exist yet. With "/run/link" pointing to "/srv/ipc", "/run/link/sock" becomes
// "/srv/ipc/sock".
Result<std::string> resolve_endpoint(const std::string& endpoint,
                                     const std::optional<std::string>& key) {
    const char* context = "resolving the native IPC endpoint directory";
    ipc::PathSplit split = ipc::split_parent_and_name(endpoint);
    if (!split.parent || !split.name) {
        return std::unexpected(error::raise_over(
            endpoint_context(context, endpoint, key),
            IoError::with_message(IoErrorKind::InvalidInput,
                                  "filesystem monitor endpoint must name a file")));
    }
    auto parent = zev::path::canonicalize(*split.parent);
    if (!parent) {
        return std::unexpected(error::raise_over(endpoint_context(context, *split.parent, key),
                                                 std::move(parent.error())));
    }
    // A file where the directory should be is named here, not found later
    // through a failed lock.
    struct stat st {};
    // Stays 0 for a usable directory, so that a failed `stat` and a non-directory share one error
    // path below. `errno` is saved at once, before another call can change it.
    int code = 0;
    if (::stat(parent->c_str(), &st) != 0) {
        code = errno;
    } else if (!S_ISDIR(st.st_mode)) {
        code = ENOTDIR;
    }
    if (code != 0) {
        return std::unexpected(error::raise_over(endpoint_context(context, *split.parent, key),
                                                 IoError::from_errno(code)));
    }
    return path::join(*parent, *split.name);
}

// The order matters: paths must be absolute before they are resolved, and resolved before they are
// compared, since a link could hide that a Git directory contains the worktree. The first failure
// ends the work, and nothing has been created or locked by then.
Result<ResolvedPaths> resolve_paths(const ServerSettings& settings) {
    for (auto [field, path] :
         {std::pair<std::string_view, const std::string&>{"worktree", settings.worktree},
          {"git_dir", settings.git_dir},
          {"common_dir", settings.common_dir},
          {"endpoint", settings.endpoint}}) {
        if (auto absolute = require_absolute(field, path); !absolute) {
            return take_error(absolute);
        }
    }
    ResolvedPaths paths;
    auto worktree = resolve(settings.worktree, "resolving the monitored worktree");
    if (!worktree) {
        return take_error(worktree);
    }
    paths.worktree = std::move(*worktree);
    auto git_dir = resolve(settings.git_dir, "resolving the private Git directory");
    if (!git_dir) {
        return take_error(git_dir);
    }
    paths.git_dir = std::move(*git_dir);
    auto common_dir = resolve(settings.common_dir, "resolving the shared Git directory");
    if (!common_dir) {
        return take_error(common_dir);
    }
    paths.common_dir = std::move(*common_dir);
    for (const std::string* dir : {&paths.worktree, &paths.git_dir, &paths.common_dir}) {
        if (auto directory = require_directory(*dir); !directory) {
            return take_error(directory);
        }
    }
    if (auto outside = require_outside_worktree("git_dir", paths.git_dir, paths.worktree);
        !outside) {
        return take_error(outside);
    }
    if (auto outside = require_outside_worktree("common_dir", paths.common_dir, paths.worktree);
        !outside) {
        return take_error(outside);
    }
    auto endpoint = resolve_endpoint(settings.endpoint, settings.endpoint_key);
    if (!endpoint) {
        return take_error(endpoint);
    }
    paths.endpoint = std::move(*endpoint);
    return paths;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// All that the server thread owns or shares. `wake` and `stop` are shared with the handle;
// destroying `ready` unsent is what tells the starter that no readiness will come.
struct ServerArgs {
    utils::Sender<std::string> ready;
    ServerSettings settings;
    RunOptions options;
    std::shared_ptr<WakeSignal> wake;
    std::shared_ptr<const std::atomic<bool>> stop;
};

Result<void> serve(ServerArgs& args) {
    auto paths = resolve_paths(args.settings);
    if (!paths) {
        return take_error(paths);
    }
    if (auto local = check_remote_worktree(paths->worktree, args.options.allow_remote); !local) {
        return local;
    }
    // Taken before `register_coverage` clears old markers, so a start that cannot get the endpoint
    // returns without touching the cookie directory.
    auto endpoint = ipc::acquire_endpoint(paths->endpoint);
    if (!endpoint) {
        return std::unexpected(
            error::raise_over(endpoint_context("acquiring the native IPC endpoint", paths->endpoint,
                                               args.settings.endpoint_key),
                              std::move(endpoint.error())));
    }
    auto notifier = notify::Notifier::create(kNotifyConfig);
    if (!notifier) {
        return take_error(notifier);
    }
    // Set before any watch is registered, so that the first events already find a waker.
    notifier->queue()->set_wake(ServerWaker(args.wake));

    auto instance = new_instance_id();
    if (!instance) {
        return take_error(instance);
    }
    MonitorSettings settings;
    settings.worktree = paths->worktree;
    // In an ordinary repository both are the same path, and ".git" below adds it once more. The
    // lookups over this list stop at the first match, so repeats do not change their result.
    settings.extra_roots = {paths->git_dir, paths->common_dir};
    // A ".git" that is not there at start (the Git directory lives elsewhere)
    // is no root whose absence should end the daemon.
    if (std::string dot_git = path::join(paths->worktree, ".git"); exists(dot_git)) {
        settings.extra_roots.push_back(std::move(dot_git));
    }
    settings.cookie_dir = path::join(paths->git_dir, kCookieDir);
    settings.git_dir = paths->git_dir;
    // The reference for every later look. Should the directory vanish just before this, the
    // identity is none, which equals no directory found later, and a look then counts the
    // repository as gone.
    settings.git_dir_identity = directory_identity(settings.git_dir);
    settings.common_dir = paths->common_dir;
    settings.endpoint = paths->endpoint;
    settings.precompose_unicode = args.settings.precompose_unicode;
    settings.ignore_case = args.settings.ignore_case;
    settings.fence_timeout = args.options.fence_timeout;
    settings.retry_interval = args.options.retry_interval;
    Monitor monitor{MonitorState(std::move(settings), ChangeLog(std::move(*instance))),
                    std::move(*notifier)};
    // Refers into `monitor`, so it must not be used once `monitor` is moved into the event loop.
    MonitorState& state = monitor.state;

    // The one registration that may create the cookie directory; `tick` passes `MustExist`.
    if (auto registered = register_coverage(monitor, CookieDir::Make); !registered) {
        return registered;
    }
    // Coverage starts out incomplete with no registration scheduled, so without this call `fence`
    // would go on failing and `tick` would see nothing due.
    state.complete_coverage();
    // The walk over the worktree grew and dropped many buffers on the worker
    // thread; their free pages would stay resident for the daemon's life.
    ::malloc_trim(0);

    // Sent only once the watches are registered, so a starter that receives the endpoint knows
    // that changes are being seen. A send that does not go through ends the server, as nobody
    // would hold a handle to it.
    if (auto sent = args.ready.try_send(state.settings().endpoint);
        sent.status != utils::SendStatus::Sent) {
        return std::unexpected(error::raise_over(Message("reporting filesystem monitor readiness"),
                                                 utils::send_on_closed_channel()));
    }
    return event_loop(std::move(*endpoint), std::move(monitor), args.stop,
                      args.options.idle_timeout, args.wake->reader());
}

} // namespace

Result<ServerHandle> start_server(ServerSettings settings, RunOptions options) {
    // No timeout at all is accepted; only an explicit zero is refused.
    if (options.idle_timeout && *options.idle_timeout == utils::Duration::zero()) {
        return std::unexpected(
            error::make_error(Message("filesystem monitor idle timeout must be positive")));
    }
    utils::Instant now = utils::Clock::now();
    for (auto [name, duration] :
         {std::pair<const char*, utils::Duration>{"fence timeout", options.fence_timeout},
          {"retry interval", options.retry_interval}}) {
        // Zero is allowed here. The trial addition rejects a duration that would already overflow
        // the clock when added to the present time.
        if (duration < utils::Duration::zero() || !utils::checked_add(now, duration)) {
            return std::unexpected(error::make_error(
                Message(
                    fmt::format("filesystem monitor {} exceeds the supported clock range", name))
                    .with_class(error::ErrorClass::validation())));
        }
    }
    // Copied because `settings` is moved to the thread below; it names the endpoint in the handle
    // when no resolved one arrives.
    std::string endpoint = settings.endpoint;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto wake = WakeSignal::create();
    if (!wake) {
        return take_error(wake);
    }
    auto [ready_sender, ready] = utils::one_slot_channel<std::string>();
    // Written by the thread and read through the handle, so it has to outlive whichever of the two
    // ends first.
    auto outcome = std::make_shared<ServerOutcome>();
    // The thread takes the arguments out on its first step, so that they go
    // (the readiness sender with them) as soon as serve ends.
    auto slot = std::make_shared<std::optional<ServerArgs>>(
        ServerArgs{std::move(ready_sender), std::move(settings), options, *wake, stop});
    // The server thread carries on the trace context of its starter: serve
    // runs inside the span that is current here.
    auto thread = utils::NamedThread::spawn(
        "zev-fsmonitor", [slot, outcome, context = trace::current_context()]() mutable {
            trace::ContextScope adopted(std::move(context));
            std::optional<ServerArgs> args = std::move(*slot);
            slot->reset();
            // The result is stored before `args` goes out of scope and closes the channel, so a
            // starter woken by an empty `recv` finds the outcome already written.
            outcome->result = serve(*args);
        });
    slot.reset();
    if (!thread) {
        return std::unexpected(error::raise_over(Message("starting the filesystem monitor thread"),
                                                 std::move(thread.error())));
    }
    // Blocks until the endpoint arrives or the sender is destroyed. A refused remote worktree, for
    // example, makes `serve` return before sending, and this yields none.
    std::optional<std::string> bound = ready.recv();
    // Built in the failure case too, because joining the thread and shutting down both go through
    // the handle.
    ServerHandle handle(bound ? std::move(*bound) : std::move(endpoint), stop, *wake,
                        std::move(*thread), outcome);
    if (bound) {
        return handle;
    }
    // Joined first to obtain what `serve` returned; that error, and not a general one, is what the
    // caller gets.
    Result<void> ended = handle.join_server_thread();
    std::move(handle).shutdown();
    if (ended) {
        return std::unexpected(
            error::make_error(Message("filesystem monitor exited before reporting readiness")));
    }
    return take_error(ended);
}

} // namespace zev::server
