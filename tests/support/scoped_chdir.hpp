#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace zev::testing {

// Changes the process's current directory for the life of the guard.
class ScopedChdir {
  public:
    explicit ScopedChdir(const std::string& dir)
        : previous_(std::filesystem::current_path().string()) {
        std::filesystem::current_path(dir);
    }
    ScopedChdir(const ScopedChdir&) = delete;
    ScopedChdir& operator=(const ScopedChdir&) = delete;
    ~ScopedChdir() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }

  private:
    std::string previous_;
};

} // namespace zev::testing
