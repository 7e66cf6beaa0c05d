#include "notify/inotify_worker.hpp"

#include "notify/worker.hpp"

namespace zev::notify {

InotifyWorker::InotifyWorker(utils::Sender<WorkerCommand> commands,
                             std::shared_ptr<const utils::OwnedFd> wakeup,
                             utils::NamedThread thread)
    : commands_(std::move(commands)), wakeup_(std::move(wakeup)), thread_(std::move(thread)) {}

InotifyWorker::~InotifyWorker() {
    commands_.reset(); // the worker sees the closed channel on its next pass
    (void)wake();
    // How the thread ended (a panic included) changes nothing here.
    (void)thread_.join();
}

std::expected<void, WorkerCommand> InotifyWorker::send(WorkerCommand command) {
    if (!commands_) {
        return std::unexpected(std::move(command));
    }
    return commands_->send(std::move(command));
}

error::IoResult<void> InotifyWorker::wake() const {
    return write_wakeup(wakeup_->get());
}

} // namespace zev::notify
