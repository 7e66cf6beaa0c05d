#include "notify/worker.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>

#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/result.hpp"

namespace zev::notify {

namespace {

void fail(QueueHandle& queue, error::Error error) {
    queue.push({}, ResetReason::WorkerFailed, std::move(error));
}

// True when the worker goes on with (possibly) a new backend.
bool serve(WorkerCommand command, std::optional<InotifyBackend>& backend,
           const std::shared_ptr<QueueHandle>& queue) {
    if (auto* replace = std::get_if<ReplaceWatches>(&command)) {
        // The old watches stay in place until the new ones are complete.
        auto next = InotifyBackend::create(replace->roots, queue);
        if (!next) {
            (void)replace->reply.send(take_error(next));
            return false;
        }
        backend.reset();
        backend.emplace(std::move(*next));
        (void)replace->reply.send(Result<void>{});
        return true;
    }
    auto& sync = std::get<Sync>(command);
    SyncReply reply = synchronize(*backend, sync);
    (void)sync.reply.send(reply);
    return true;
}

} // namespace

error::IoResult<void> write_wakeup(int fd) {
    const std::uint64_t one = 1;
    for (;;) {
        if (::write(fd, &one, sizeof one) == static_cast<ssize_t>(sizeof one)) {
            return {};
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN) {
            return {};
        }
        return std::unexpected(error::IoError::from_errno(errno));
    }
}

namespace {

void run_worker(WorkerStart start) {
    std::shared_ptr<QueueHandle> queue = std::move(start.queue);
    std::optional<InotifyBackend> backend;
    {
        auto first = InotifyBackend::create(start.roots, queue);
        utils::Sender<Result<void>> init_reply = std::move(start.init_reply);
        if (!first) {
            (void)init_reply.send(take_error(first));
            return;
        }
        backend.emplace(std::move(*first));
        (void)init_reply.send(Result<void>{});
    }

    struct pollfd fds[2] = {{.fd = -1, .events = POLLIN, .revents = 0},
                            {.fd = start.wakeup->get(), .events = POLLIN, .revents = 0}};
    for (;;) {
        utils::Recv<WorkerCommand> command = start.commands.try_recv();
        if (command.status == utils::RecvStatus::Closed) {
            return;
        }
        bool served = command.value.has_value();
        if (served && !serve(std::move(*command.value), backend, queue)) {
            return;
        }

        fds[0].fd = backend->fd();
        fds[0].revents = 0;
        fds[1].revents = 0;
        // After a command, look again before sleeping: the wake-up that came
        // with a later close (or command) may have been consumed with its own.
        const struct timespec no_wait = {.tv_sec = 0, .tv_nsec = 0};
        if (::ppoll(fds, 2, served ? &no_wait : nullptr, nullptr) < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(*queue, error::raise_over(error::Message("could not wait for inotify events"),
                                           error::IoError::last_os_error()));
            return;
        }
        if (fds[1].revents != 0) {
            std::uint64_t count = 0;
            if (::read(fds[1].fd, &count, sizeof count) < 0 && errno != EAGAIN && errno != EINTR) {
                fail(*queue,
                     error::raise_over(error::Message("could not receive inotify worker wakeup"),
                                       error::IoError::last_os_error()));
                return;
            }
        }
        if (fds[0].revents != 0) {
            if (auto read = backend->read_events(std::nullopt); !read) {
                fail(*queue, std::move(read.error()));
                return;
            }
        }
    }
}

} // namespace

void worker_main(WorkerStart start) {
    std::shared_ptr<QueueHandle> queue = start.queue;
    try {
        run_worker(std::move(start));
    } catch (...) {
        // The thread's entry reports the panic; the server must learn at once
        // that nothing is watched any more, so that it answers "/" and
        // registers the watches again (with a new worker).
        fail(*queue, error::make_error(error::Message("inotify worker panicked")));
        throw;
    }
}

} // namespace zev::notify
