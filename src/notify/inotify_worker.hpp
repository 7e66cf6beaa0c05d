#pragma once

#include <expected>
#include <memory>
#include <optional>

#include "error/io_error.hpp"
#include "notify/worker_command.hpp"
#include "utils/channel.hpp"
#include "utils/fd.hpp"
#include "utils/thread.hpp"

namespace zev::notify {

// The running inotify worker thread and the ends the notifier talks to it
// through. Destroying it stops the thread and joins it.
class InotifyWorker {
  public:
    InotifyWorker(utils::Sender<WorkerCommand> commands,
                  std::shared_ptr<const utils::OwnedFd> wakeup, utils::NamedThread thread);
    InotifyWorker(const InotifyWorker&) = delete;
    InotifyWorker& operator=(const InotifyWorker&) = delete;
    ~InotifyWorker();

    // Waits while a command is pending; the command comes back when the worker is gone.
    std::expected<void, WorkerCommand> send(WorkerCommand command);
    // The command channel; none once the worker is being stopped.
    utils::Sender<WorkerCommand>* commands() { return commands_ ? &*commands_ : nullptr; }
    // Makes the worker look at its command channel.
    error::IoResult<void> wake() const;

  private:
    std::optional<utils::Sender<WorkerCommand>> commands_;
    std::shared_ptr<const utils::OwnedFd> wakeup_;
    utils::NamedThread thread_;
};

} // namespace zev::notify
