#pragma once

#include <memory>
#include <mutex>

namespace zev::odb {

// A shared pointer that threads swap and read whole. A short lock instead
// of the standard atomic form, whose lock bit the thread sanitizer cannot
// follow.
template <class T> class SharedCell {
  public:
    SharedCell() = default;
    explicit SharedCell(std::shared_ptr<T> value) : value_(std::move(value)) {}
    SharedCell(const SharedCell&) = delete;
    SharedCell& operator=(const SharedCell&) = delete;

    std::shared_ptr<T> load() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    // The old value is released after the lock.
    void store(std::shared_ptr<T> value) {
        {
            std::lock_guard lock(mutex_);
            value_.swap(value);
        }
    }

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<T> value_;
};

} // namespace zev::odb
