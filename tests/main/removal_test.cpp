#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "sandbox.hpp"

namespace zev::testing {
namespace {

namespace fs = std::filesystem;

// A superproject whose submodule has a daemon running, deleted whole with
// `rm -rf` as a test suite cleans up: `rm` must find nothing made again
// behind it in the submodule's Git directory (".git/modules/sub"), and the
// daemon must end on its own. Several rounds, since the order in which `rm`
// meets the entries decides the race.
TEST(RepositoryRemoval, SuperprojectWithASubmoduleDaemonLeavesNothing) {
    Sandbox sandbox;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        std::string name = "round" + std::to_string(round);
        sandbox.make_repo(name + "/origin", {{"o", "o\n"}});
        std::string top = sandbox.make_repo(name + "/top", {{"x", "x\n"}});
        sandbox.git_ok(
            {"-c", "protocol.file.allow=always", "submodule", "add", "-q", "../origin", "sub"},
            top);
        std::string worktree = top + "/sub";
        std::string ready = sandbox.tmp() + "/ready-" + name;

        ProcessResult run;
        std::atomic<bool> ended = false;
        std::thread runner([&] {
            run = sandbox.zev({"run", "--ready-file", ready}, worktree);
            ended = true;
        });
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!(fs::exists(ready) && fs::file_size(ready) > 0) && !ended &&
               std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(sandbox.zev({"query", ""}, worktree).status, 0);

        EXPECT_EQ(std::system(("rm -rf '" + top + "'").c_str()), 0);
        EXPECT_FALSE(fs::exists(fs::symlink_status(top)));

        give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!ended && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!ended) {
            ADD_FAILURE() << "the daemon outlived its repository";
            int pid = 0;
            std::ifstream(ready) >> pid;
            if (pid > 0) {
                ::kill(pid, SIGKILL);
            }
        }
        runner.join();
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.starts_with(
            "Error: repository root or filesystem monitor endpoint was removed or replaced"))
            << run.err;
    }
}

} // namespace
} // namespace zev::testing
