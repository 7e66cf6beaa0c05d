/*
 * Saves a variable's state on construction, applies the new one, and reapplies the saved state on
 * destruction, with one private setter serving both directions. The environment belongs to the
 * whole process, so guards for the same name must nest for the right state to come back.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace zev::testing {

// Sets (or, with no value, unsets) an environment variable for one test and
// puts the old state back.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
        // Copied before the change, because `setenv` may invalidate the storage `getenv` points
        // into.
        if (const char* old = std::getenv(name_.c_str())) {
            old_ = old;
        }
        set(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    ScopedEnv(std::string name, const std::string& value)
        : ScopedEnv(std::move(name), value.c_str()) {}
    ScopedEnv(std::string name, const std::optional<std::string>& value)
        : ScopedEnv(std::move(name), value ? value->c_str() : nullptr) {}
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() { set(old_); }

  private:
    void set(const std::optional<std::string>& value) const {
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

    std::string name_;
    // No value means the variable was unset, which is kept apart from set but empty.
    std::optional<std::string> old_;
};

} // namespace zev::testing
