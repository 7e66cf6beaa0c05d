/*
 * Runs a body on a named thread and turns whatever escapes it into a reported, remembered panic.
 * `spawn` adds context to the error of `start`, which launches the thread through `run_body`. The
 * thread and its handle share one state object: the thread sets the flags, `join` and
 * `is_finished` read them. Destroying or overwriting a handle waits for its body to end.
 */
#include "utils/thread.hpp"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <system_error>

#include "error/exn.hpp"
#include "error/io_error.hpp"
#include "error/message.hpp"
#include "error/panic.hpp"

namespace zev::utils {

namespace {

// The kernel's limit is 16 bytes with the terminating null, and a longer name would be refused
// rather than cut.
constexpr std::size_t kMaxOsNameBytes = 15;

void run_body(const std::string& name, std::move_only_function<void()>& body,
              std::atomic<bool>& panicked) {
    std::string os_name = name.substr(0, std::min(name.size(), kMaxOsNameBytes));
    // The name is only a debugging aid; a refusal changes nothing else.
    ::pthread_setname_np(::pthread_self(), os_name.c_str());
    // Whatever unwinds to here ends this thread as a panic; nothing may
    // reach std::terminate and take the whole process down unreported.
    std::string diagnostic;
    try {
        body();
        return;
    } catch (const error::Panic& p) {
        diagnostic = error::panic_diagnostic(p, name);
    } catch (const std::exception& e) {
        diagnostic = error::panic_diagnostic(name, e.what());
    } catch (...) {
        diagnostic = error::panic_diagnostic(name, "unknown exception");
    }
    // The line break joins the text first so that one write emits the whole line and output of
    // other threads cannot split it.
    diagnostic.push_back('\n');
    std::fwrite(diagnostic.data(), 1, diagnostic.size(), stderr);
    std::fflush(stderr);
    panicked.store(true, std::memory_order_release);
}

} // namespace

error::IoResult<NamedThread> NamedThread::start(std::string name,
                                                std::move_only_function<void()> body) {
    // Shared ownership keeps the flags at a fixed place while the handle is moved, and alive for
    // whichever side finishes last.
    auto state = std::make_shared<State>();
    try {
        std::thread thread([state, name = std::move(name), body = std::move(body)]() mutable {
            run_body(name, body, state->panicked);
            // Stored after `run_body` has settled `panicked`, so a reader that sees `finished`
            // also sees the final panic flag.
            state->finished.store(true, std::memory_order_release);
        });
        return NamedThread(std::move(thread), std::move(state));
    } catch (const std::system_error& e) {
        return std::unexpected(error::IoError::from_errno(e.code().value()));
    }
}

Result<NamedThread> NamedThread::spawn(std::string name, std::move_only_function<void()> body) {
    auto thread = start(std::move(name), std::move(body));
    if (!thread) {
        return std::unexpected(
            error::raise_over(error::Message("spawning a thread"), std::move(thread.error())));
    }
    return std::move(*thread);
}

NamedThread& NamedThread::operator=(NamedThread&& other) noexcept {
    if (this != &other) {
        // Assigning over a joinable std::thread calls std::terminate, so the old thread is waited
        // for first. This can block for as long as its body runs, and its panic result is dropped.
        join();
        thread_ = std::move(other.thread_);
        state_ = std::move(other.state_);
    }
    return *this;
}

NamedThread::~NamedThread() {
    join();
}

// A moved-from handle has neither thread nor state and counts as not panicked. Joining comes
// before the flag is read, since the body could still fail until then.
bool NamedThread::join() {
    if (thread_.joinable()) {
        thread_.join();
    }
    return !state_ || !state_->panicked.load(std::memory_order_acquire);
}

bool NamedThread::is_finished() const {
    return !state_ || state_->finished.load(std::memory_order_acquire);
}

} // namespace zev::utils
