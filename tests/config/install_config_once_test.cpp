/*
 * Eight threads call `install_config_path()` at once, with a scripted git on PATH, and must share
 * one result from one run of the script. No earlier call may happen in the process, or the kept
 * result would leave `runs` empty.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config/source/install_config.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace zev::config {
namespace {

using zev::testing::ScopedEnv;
using zev::testing::TempDir;

TEST(InstallConfigOnce, ConcurrentFirstCallersShareOneSearch) {
    TempDir tmp;
    std::filesystem::create_directories(tmp / "bin");
    std::string git = tmp / "bin/git";
    {
        std::ofstream out(git);
        out << "#!/bin/sh\necho run >> '" << (tmp / "runs") << "'\n"
            << "printf 'system\\000file:/s\\000k\\000'\n";
    }
    ASSERT_EQ(::chmod(git.c_str(), 0755), 0);
    ScopedEnv path("PATH", tmp / "bin");

    std::vector<const InstallConfigPaths*> seen(8, nullptr);
    {
        // The jthreads join as this vector is destroyed, so `seen` is complete before it is read.
        std::vector<std::jthread> threads;
        for (auto& slot : seen) {
            threads.emplace_back([&slot] { slot = &install_config_path(); });
        }
    }
    for (const auto* result : seen) {
        EXPECT_EQ(result, seen.front());
    }
    EXPECT_EQ(*seen.front(), (InstallConfigPaths{"/s", true}));
    std::ifstream runs(tmp / "runs");
    std::stringstream content;
    content << runs.rdbuf();
    // Each start of the script appends a line, so a second search would show here.
    EXPECT_EQ(content.str(), "run\n");
}

} // namespace
} // namespace zev::config
