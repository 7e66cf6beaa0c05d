#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "error/io_error.hpp"
#include "error/result.hpp"
#include "tempfile/registry.hpp"

namespace zev::lock {

// How long `acquire_lock` may wait for a held lock.
struct LockWaitMode {
    std::chrono::nanoseconds budget;

    // "after 0.10s": the budget in seconds with two decimals.
    std::string text() const;
};

// A held lock: the file "<resource>.lock", created exclusively. Releasing
// (or dropping) it deletes the file.
class HeldLock {
  public:
    HeldLock(std::string resource_path, std::string lock_path, tempfile::TempfileId id)
        : resource_path_(std::move(resource_path)), lock_path_(std::move(lock_path)), id_(id),
          held_(true) {}
    HeldLock(HeldLock&& other) noexcept;
    HeldLock& operator=(HeldLock&& other) noexcept;
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    ~HeldLock() { release(); }

    const std::string& resource_path() const { return resource_path_; }
    const std::string& lock_path() const { return lock_path_; }
    tempfile::TempfileId id() const { return id_; }

  private:
    friend void release_lock(HeldLock lock);
    void release();

    std::string resource_path_;
    std::string lock_path_;
    tempfile::TempfileId id_;
    bool held_;
};

// A failed single attempt: the I/O error and the caller's resource path.
struct LockAttemptError {
    error::IoError error;
    std::string resource_path;
};

// One attempt to create "<resource>.lock"; its directory must exist.
std::expected<HeldLock, LockAttemptError> try_create_lock(std::string_view resource);

// Takes the lock, waiting with jittered quadratic backoff while someone else
// holds it until `mode`'s budget is spent, then tries once more. A lock still
// held gives an error of class Retryable that names the lock file.
Result<HeldLock> acquire_lock(std::string_view resource, LockWaitMode mode);

// Deletes the lock file; a file already gone is no failure.
void release_lock(HeldLock lock);

} // namespace zev::lock
