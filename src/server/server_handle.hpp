#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "error/result.hpp"
#include "server/wake_signal.hpp"
#include "utils/thread.hpp"

namespace zev::server {

// What the server thread hands back when it ends.
struct ServerOutcome {
    std::optional<Result<void>> result;
};

// The starting thread's handle on a running server: stop it, or wait for it
// and take its result. Released without a join, it shuts the server down.
class ServerHandle {
  public:
    ServerHandle(std::string endpoint, std::shared_ptr<std::atomic<bool>> stop,
                 std::shared_ptr<WakeSignal> wake, utils::NamedThread thread,
                 std::shared_ptr<ServerOutcome> outcome)
        : endpoint_(std::move(endpoint)), stop_(std::move(stop)), wake_(std::move(wake)),
          thread_(std::move(thread)), outcome_(std::move(outcome)) {}
    ServerHandle(ServerHandle&&) noexcept = default;
    ServerHandle& operator=(ServerHandle&&) = delete;
    ServerHandle(const ServerHandle&) = delete;
    ServerHandle& operator=(const ServerHandle&) = delete;
    ~ServerHandle();

    // The endpoint as the server resolved and bound it.
    const std::string& endpoint() const { return endpoint_; }
    // Whether the server thread has ended, without waiting for it.
    bool is_finished() const;

    // Asks the server to stop, waits for it and drops its result.
    void shutdown() &&;
    // Waits for the server thread and returns its result.
    Result<void> join() &&;

    // Waits for the thread; its result, or "filesystem monitor thread
    // panicked" when it ended on a failed invariant. Success once joined.
    Result<void> join_server_thread();

  private:
    void stop_and_join();

    std::string endpoint_;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::shared_ptr<WakeSignal> wake_;
    std::optional<utils::NamedThread> thread_;
    std::shared_ptr<ServerOutcome> outcome_;
};

} // namespace zev::server
