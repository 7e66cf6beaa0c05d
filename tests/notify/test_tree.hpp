#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "path/path_buffer.hpp"
#include "path/realpath.hpp"
#include "tempfile/temp_dir.hpp"

namespace zev::notify::testing {

// A temporary directory, removed with its contents; `root` is its canonical path.
class TestTree {
  public:
    TestTree() : dir_(make()) {
        auto canonical = path::realpath(dir_.path());
        EXPECT_TRUE(canonical.has_value());
        root_ = canonical.value_or(dir_.path());
    }

    const std::string& root() const { return root_; }
    std::string path(std::string_view relative) const { return path::join(root_, relative); }

  private:
    static tempfile::TempDir make() {
        auto dir = tempfile::TempDir::create("", "zev-notify-test-");
        if (!dir) {
            ADD_FAILURE() << dir.error().report();
            std::abort();
        }
        return std::move(*dir);
    }

    tempfile::TempDir dir_;
    std::string root_;
};

inline void write_file(const std::string& path, std::string_view content = "x") {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(fd);
}

inline void make_dir(const std::string& path) {
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
}

} // namespace zev::notify::testing
