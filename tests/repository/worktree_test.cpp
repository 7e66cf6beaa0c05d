// `core.bare` as Git reads it: real repositories made with the installed
// git.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "git_sandbox.hpp"
#include "repository/thread_safe_repository.hpp"
#include "support/files.hpp"
#include "support/git_repo.hpp"
#include "support/scoped_chdir.hpp"
#include "support/scoped_env.hpp"

namespace zev::repository {
namespace {

using namespace zev::testing;
namespace fs = std::filesystem;

class RepositoryFixture : public testing::GitSandbox {
  public:
    std::string git(const std::string& cwd, const std::vector<std::string>& args) {
        auto result = run_git(cwd, home_, args);
        EXPECT_EQ(result.status, 0) << "git " << args.front() << " in " << cwd;
        return result.out;
    }

    std::string repo(const std::string& name) {
        std::string path = tree_ / name;
        init_repo_with_commit(path, home_);
        return path;
    }

    // A worktree at root/<name> whose Git directory is root/<name>.git.
    std::string separate(const std::string& name) {
        std::string worktree = tree_ / name;
        git(tree_.path(), {"init", "-q", "--separate-git-dir=" + worktree + ".git", worktree});
        return worktree;
    }

    std::string root() { return tree_.path(); }
    std::string home_path() { return home_; }
};

// How the repository is reached, and whether Git calls it bare there.
struct BareCase {
    const char* name;
    // Returns the directory to open from; GIT_DIR is set by the row when
    // it needs it.
    std::function<std::string(RepositoryFixture&, std::optional<ScopedEnv>&)> make;
};

void PrintTo(const BareCase& c, std::ostream* os) {
    *os << c.name;
}

const BareCase kBareCases[] = {
    {"DiscoveredDotGitSaysBare",
     [](RepositoryFixture& f, std::optional<ScopedEnv>&) {
         std::string main = f.repo("main");
         f.git(main, {"config", "core.bare", "true"});
         return main;
     }},
    {"WorktreeFileSaysBare",
     [](RepositoryFixture& f, std::optional<ScopedEnv>& dir) {
         std::string worktree = f.separate("checkout");
         f.git(worktree, {"config", "extensions.worktreeConfig", "true"});
         f.git(worktree, {"config", "--worktree", "core.bare", "true"});
         dir.emplace("GIT_DIR", (worktree + ".git").c_str());
         return worktree;
     }},
    {"WorktreeFileSaysBareInALinkedWorktree",
     [](RepositoryFixture& f, std::optional<ScopedEnv>&) {
         std::string main = f.repo("main");
         f.git(main, {"config", "extensions.worktreeConfig", "true"});
         f.git(main, {"worktree", "add", "-q", "../linked"});
         f.git(f.root() + "/linked", {"config", "--worktree", "core.bare", "true"});
         return f.root() + "/linked";
     }},
    {"WorktreeFileSaysNotBare",
     [](RepositoryFixture& f, std::optional<ScopedEnv>&) {
         std::string main = f.repo("main");
         f.git(main, {"config", "extensions.worktreeConfig", "true"});
         f.git(main, {"config", "--worktree", "core.bare", "false"});
         f.git(main, {"config", "core.bare", "true"});
         return main;
     }},
    {"WorktreeFileIgnoredWithoutTheExtension",
     [](RepositoryFixture& f, std::optional<ScopedEnv>&) {
         std::string main = f.repo("main");
         write_file(main + "/.git/config.worktree", "[core]\n\tbare = true\n");
         return main;
     }},
};

class CoreBare : public RepositoryFixture, public ::testing::WithParamInterface<BareCase> {};

TEST_P(CoreBare, HasAWorktreeExactlyWhereGitDoes) {
    std::optional<ScopedEnv> dir;
    std::string cwd = GetParam().make(*this, dir);
    Environment env;
    if (const char* git_dir = std::getenv("GIT_DIR")) {
        env.emplace_back("GIT_DIR", git_dir);
    }
    auto git_says = run_git(cwd, home_, {"rev-parse", "--is-bare-repository"}, env);
    ASSERT_EQ(git_says.status, 0);
    ScopedChdir in(cwd);
    auto opened = dir ? ThreadSafeRepository::open_with_environment_overrides(".")
                      : ThreadSafeRepository::discover(".", {}, false);
    ASSERT_TRUE(opened) << opened.error().report();
    EXPECT_EQ(opened->worktree.has_value(), git_says.out == "false") << git_says.out;
}

INSTANTIATE_TEST_SUITE_P(Repositories, CoreBare, ::testing::ValuesIn(kBareCases),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace zev::repository
