/*
 * Gives tests a temporary directory tree and helpers that create files and directories with direct
 * system calls, failing the test when a call fails.
 */
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "path/path_buffer.hpp"
#include "support/temp_dir.hpp"

namespace zev::notify::testing {

// A temporary directory, removed with its contents; `root` is its canonical path.
class TestTree {
  public:
    const std::string& root() const { return dir_.path(); }
    std::string path(std::string_view relative) const { return path::join(root(), relative); }

  private:
    zev::testing::TempDir dir_;
};

// Replaces the content of an existing file. A failed ASSERT returns from this helper alone, so the
// calling test carries on.
inline void write_file(const std::string& path, std::string_view content = "x") {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(fd);
}

// Creates one level: the parent must exist and the directory must not.
inline void make_dir(const std::string& path) {
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
}

} // namespace zev::notify::testing
