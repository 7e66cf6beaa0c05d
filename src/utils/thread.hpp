#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "error/io_error.hpp"
#include "error/result.hpp"

namespace zev::utils {

// A thread with an OS-visible name whose body is the one place where a panic
// of that thread ends (a failed internal invariant, or any other exception
// that unwinds to it, `std::bad_alloc` included): it is reported on standard
// error and remembered, so that the joining side can tell.
class NamedThread {
  public:
    // The OS name is `name` cut to its first 15 bytes (the kernel's limit).
    static Result<NamedThread> spawn(std::string name, std::move_only_function<void()> body);
    // The same; a failure is the I/O error alone, for callers that give it
    // their own context.
    static error::IoResult<NamedThread> start(std::string name,
                                              std::move_only_function<void()> body);

    NamedThread(NamedThread&&) noexcept = default;
    NamedThread& operator=(NamedThread&& other) noexcept;
    NamedThread(const NamedThread&) = delete;
    NamedThread& operator=(const NamedThread&) = delete;
    ~NamedThread();

    // Waits for the body to end; false when it panicked. Repeated calls give
    // the same answer without waiting.
    bool join();
    // Whether the body has ended, without waiting.
    bool is_finished() const;

  private:
    struct State {
        std::atomic<bool> finished{false};
        std::atomic<bool> panicked{false};
    };

    NamedThread(std::thread thread, std::shared_ptr<State> state)
        : thread_(std::move(thread)), state_(std::move(state)) {}

    std::thread thread_;
    std::shared_ptr<State> state_;
};

} // namespace zev::utils
