#pragma once

#include <memory>

#include "error/io_error.hpp"
#include "error/result.hpp"
#include "utils/fd.hpp"

namespace zev::server {

// A connected pair of non-blocking Unix stream sockets: wakers write a byte
// to one end, the event loop polls and drains the other. Wake-ups merge; a
// byte only tells the loop to look again.
class WakeSignal {
  public:
    static Result<std::shared_ptr<WakeSignal>> create();

    WakeSignal(utils::OwnedFd reader, utils::OwnedFd writer)
        : reader_(std::move(reader)), writer_(std::move(writer)) {}
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    int reader() const { return reader_.get(); }
    int writer() const { return writer_.get(); }

    // Writes one byte; never blocks and never fails (a full buffer means a
    // wake-up is pending already).
    void notify() const;

  private:
    utils::OwnedFd reader_;
    utils::OwnedFd writer_;
};

// One recv of at most 1,024 pending wake bytes, discarded.
error::IoResult<std::size_t> drain_wake_signal(int reader);

// The wake callback the server installs in the notification queue.
class ServerWaker {
  public:
    explicit ServerWaker(std::shared_ptr<WakeSignal> signal) : signal_(std::move(signal)) {}

    void wake() const { signal_->notify(); }
    void operator()() const { wake(); }

  private:
    std::shared_ptr<WakeSignal> signal_;
};

} // namespace zev::server
