/*
 * Guards a resource with a marker file beside it whose creation fails when the file already
 * exists, so testing for the lock and taking it are one step. acquire_lock repeats try_create_lock
 * between sleeps, and a success travels out as a HeldLock whose held_ flag moves along, so that
 * one object at a time is responsible for deleting the file. An AlreadyExists error means another
 * holder and leads to a retry; a different I/O error ends the wait at once.
 */
#include "lock/acquire.hpp"

#include <algorithm>
#include <memory>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "bstr/utf8.hpp"
#include "error/class_marker.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "lock/jitter.hpp"

namespace zev::lock {

namespace {

constexpr std::string_view kLockSuffix = ".lock";
// Caps the k * k backoff base from k = 32 on (1024 becomes 1000). Jitter is applied after the cap,
// so a single sleep can still reach 1250 ms.
constexpr std::uint64_t kMaxWaitMs = 1000;

error::Error other_io_error(error::IoError io) {
    return error::raise_over(error::Message("Another IO error occurred while obtaining the lock"),
                             std::move(io));
}

error::Error still_held(std::string_view resource, const LockWaitMode& mode, std::uint32_t attempts,
                        error::IoError io) {
    std::string text_resource = bstr::to_lossy_utf8(resource);
    std::string text =
        fmt::format("The lock for resource \"{}\" could not be obtained {} after {} "
                    "attempt(s). The lockfile at \"{}{}\" might need manual "
                    "deletion.",
                    text_resource, mode.text(), attempts, text_resource, kLockSuffix);
    // Captured once, so that the I/O error and the message raised over it carry the same location.
    auto location = std::source_location::current();
    return error::Exn(error::ClassMarker(error::ErrorClass::retryable(),
                                         std::make_unique<error::IoError>(std::move(io))),
                      location)
        .raise(error::Message(std::move(text)), location)
        .into_error();
}

} // namespace

std::string LockWaitMode::text() const {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(budget);
    // The part below a whole second: 1500 ms splits into 1 s and 500000000 ns, which prints as
    // "after 1.50s".
    auto nanos = budget - seconds;
    float value =
        static_cast<float>(seconds.count()) + static_cast<float>(nanos.count()) / 1'000'000'000.0F;
    return fmt::format("after {:.2f}s", value);
}

HeldLock::HeldLock(HeldLock&& other) noexcept
    : resource_path_(std::move(other.resource_path_)), lock_path_(std::move(other.lock_path_)),
      id_(other.id_), held_(std::exchange(other.held_, false)) {}

HeldLock& HeldLock::operator=(HeldLock&& other) noexcept {
    // Self-assignment must skip release(), which would delete the file this object still holds.
    // Otherwise the old lock has to go first, because its id is about to be overwritten.
    if (this != &other) {
        release();
        resource_path_ = std::move(other.resource_path_);
        lock_path_ = std::move(other.lock_path_);
        id_ = other.id_;
        held_ = std::exchange(other.held_, false);
    }
    return *this;
}

void HeldLock::release() {
    if (held_) {
        // Cleared first, so the destructor that runs after release_lock finds nothing left to do.
        held_ = false;
        tempfile::remove_tempfile(id_);
    }
}

void release_lock(HeldLock lock) {
    lock.release();
}

std::expected<HeldLock, LockAttemptError> try_create_lock(std::string_view resource) {
    std::string resource_path(resource);
    std::string lock_path = resource_path + std::string(kLockSuffix);
    auto id = tempfile::create_marker(lock_path);
    if (!id) {
        return std::unexpected(LockAttemptError{std::move(id.error()), std::move(resource_path)});
    }
    return HeldLock(std::move(resource_path), std::move(lock_path), *id);
}

Result<HeldLock> acquire_lock(std::string_view resource, LockWaitMode mode) {
    // Starts at 1 to count the final attempt after the loop in advance.
    std::uint32_t attempts = 1;
    std::uint64_t k = 1;
    std::uint64_t base_ms = 1;
    std::chrono::nanoseconds waited{0};
    bool spent = false;
    while (true) {
        const std::uint64_t wait_ms = jitter(base_ms);
        if (spent) {
            break;
        }
        waited += std::chrono::milliseconds(wait_ms);
        // With a 100 ms budget and no jitter, the waits 1, 4, 9, 16, 25, 36 and 49 add up to 140,
        // so the seventh round sets this. That round still tries and sleeps, and the last attempt
        // makes eight.
        spent = waited > mode.budget;
        ++attempts;
        auto attempt = try_create_lock(resource);
        if (attempt) {
            return std::move(*attempt);
        }
        if (attempt.error().error.kind() != error::IoErrorKind::AlreadyExists) {
            return std::unexpected(other_io_error(std::move(attempt.error().error)));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
        ++k;
        base_ms = std::min(k * k, kMaxWaitMs);
    }
    auto last = try_create_lock(resource);
    if (last) {
        return std::move(*last);
    }
    if (last.error().error.kind() != error::IoErrorKind::AlreadyExists) {
        return std::unexpected(other_io_error(std::move(last.error().error)));
    }
    return std::unexpected(still_held(resource, mode, attempts, std::move(last.error().error)));
}

} // namespace zev::lock
