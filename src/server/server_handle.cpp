/*
 * Ends a running server and collects its outcome. Both public endings pass through
 * join_server_thread, which empties thread_, so the later joins made by shutdown and the
 * destructor find nothing to wait for.
 */
#include "server/server_handle.hpp"

#include "error/exn.hpp"
#include "error/message.hpp"

namespace zev::server {

ServerHandle::~ServerHandle() {
    stop_and_join();
}

bool ServerHandle::is_finished() const {
    return !thread_ || thread_->is_finished();
}

Result<void> ServerHandle::join_server_thread() {
    if (!thread_) {
        return {};
    }
    bool returned = thread_->join();
    thread_.reset();
    if (!returned) {
        return std::unexpected(
            error::make_error(error::Message("filesystem monitor thread panicked")));
    }
    // Read only after the join, when the server thread can no longer be writing it. A missing
    // result counts as success.
    if (!outcome_ || !outcome_->result) {
        return {};
    }
    Result<void> result = std::move(*outcome_->result);
    outcome_->result.reset();
    return result;
}

void ServerHandle::stop_and_join() {
    if (stop_) {
        // The flag first, so that the loop sees it once the byte wakes it.
        stop_->store(true, std::memory_order_relaxed);
    }
    if (wake_) {
        wake_->notify();
    }
    (void)join_server_thread();
}

void ServerHandle::shutdown() && {
    stop_and_join();
    stop_.reset();
    wake_.reset();
    outcome_.reset();
}

Result<void> ServerHandle::join() && {
    // The result is taken first, because shutdown discards whatever it joins.
    Result<void> result = join_server_thread();
    std::move(*this).shutdown();
    return result;
}

} // namespace zev::server
