#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/git_repo.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace zev::repository::testing {

// Repositories made with the installed git, a private HOME, and no variable
// of the caller's that selects a repository, a configuration or an owner.
class GitSandbox : public ::testing::Test {
  protected:
    void SetUp() override {
        zev::testing::make_dirs(home_);
        guard("HOME", home_.c_str());
        guard("GIT_CONFIG_NOSYSTEM", "1");
        for (const char* name :
             {"GIT_CONFIG_GLOBAL", "GIT_CONFIG_SYSTEM", "XDG_CONFIG_HOME", "GIT_CONFIG_COUNT",
              "GIT_DIR", "GIT_WORK_TREE", "GIT_COMMON_DIR", "GIT_CEILING_DIRECTORIES",
              "GIT_DISCOVERY_ACROSS_FILESYSTEM", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY",
              "GIT_REPLACE_REF_BASE", "SUDO_UID"}) {
            guard(name, nullptr);
        }
    }

    void guard(const std::string& name, const char* value) {
        env_.push_back(std::make_unique<zev::testing::ScopedEnv>(name, value));
    }

    // `git` in `cwd`, which must succeed; its standard output.
    std::string git(const std::string& cwd, const std::vector<std::string>& args,
                    const zev::testing::Environment& extra = {}) {
        auto result = zev::testing::run_git(cwd, home_, args, extra);
        EXPECT_EQ(result.status, 0) << "git " << args.front() << " in " << cwd;
        return result.out;
    }

    // A repository with one commit at `name` below the sandbox.
    std::string repo(const std::string& name) {
        std::string path = tree_ / name;
        zev::testing::init_repo_with_commit(path, home_);
        return path;
    }

    zev::testing::TempDir tree_;
    std::string home_ = tree_ / "home";
    std::vector<std::unique_ptr<zev::testing::ScopedEnv>> env_;
};

} // namespace zev::repository::testing
