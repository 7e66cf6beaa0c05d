// The worktree a Git directory belongs to by its own files, and `core.bare`
// as Git reads it: real repositories made with the installed git.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "git_sandbox.hpp"
#include "repository/own_worktree.hpp"
#include "repository/thread_safe_repository.hpp"
#include "support/files.hpp"
#include "support/git_repo.hpp"
#include "support/scoped_chdir.hpp"
#include "support/scoped_env.hpp"

namespace zev::repository {
namespace {

using namespace zev::testing;
namespace fs = std::filesystem;

// The two using declarations make inherited helpers public, and root() and home_path() hand out
// protected state. The table rows below need that, because their lambdas are not members and reach
// the sandbox only through the fixture reference they are given.
class RepositoryFixture : public testing::GitSandbox {
  public:
    using GitSandbox::git;
    using GitSandbox::repo;

    // A worktree at root/<name> whose Git directory is root/<name>.git.
    std::string separate(const std::string& name) {
        std::string worktree = tree_ / name;
        // For "checkout" this yields the sibling directories root/checkout and root/checkout.git.
        // The worktree holds only a ".git" file that names the other, so the worktree cannot be
        // found by taking the parent of the Git directory.
        git(tree_.path(), {"init", "-q", "--separate-git-dir=" + worktree + ".git", worktree});
        return worktree;
    }

    std::string root() { return tree_.path(); }
    std::string home_path() { return home_; }
};

// A Git directory, the worktree that is its own (empty for a bare
// repository, which has none) and a directory that is not.
struct OwnLayout {
    // Becomes GIT_DIR in the test.
    std::string git_dir;
    // Empty selects the branch that expects Kind::None.
    std::string own;
    // Becomes GIT_WORK_TREE, so it has to exist on disk by the time `make` returns.
    std::string other;
};

// The layout is built by a function, not stored, because the table is initialised before a test
// runs and a layout needs the running test's sandbox. `name` ends up in the test name, so it must
// be unique in the table and hold only letters, digits and underscores.
struct OwnCase {
    const char* name;
    std::function<OwnLayout(RepositoryFixture&)> make;
};

// Found by GoogleTest through argument-dependent lookup. Without it a failing row would be printed
// as the raw bytes of the struct.
void PrintTo(const OwnCase& c, std::ostream* os) {
    *os << c.name;
}

const OwnCase kOwnCases[] = {
    {"DotGitDirectory",
     [](RepositoryFixture& f) {
         // The other directory lies inside the worktree, so being below the right directory must
         // not be enough to match it.
         std::string main = f.repo("main");
         make_dirs(main + "/sub");
         return OwnLayout{main + "/.git", main, main + "/sub"};
     }},
    {"LinkedWorktree",
     [](RepositoryFixture& f) {
         std::string main = f.repo("main");
         // The path is relative to main, which puts the checkout at root/linked. Git keeps that
         // worktree's own Git directory in main/.git/worktrees/linked, and the main worktree
         // serves as the directory that must not match.
         f.git(main, {"worktree", "add", "-q", "../linked"});
         return OwnLayout{main + "/.git/worktrees/linked", f.root() + "/linked", main};
     }},
    {"SeparateGitDir",
     [](RepositoryFixture& f) {
         std::string worktree = f.separate("checkout");
         make_dirs(worktree + "/sub");
         return OwnLayout{worktree + ".git", worktree, worktree + "/sub"};
     }},
    {"SeparateGitDirAgainstAnotherRepositorysWorktree",
     [](RepositoryFixture& f) {
         std::string worktree = f.separate("checkout");
         // The rejected directory is a real worktree with a ".git" file of its own, but that file
         // leads to another.git. Having such a file does not make it the worktree of checkout.git.
         std::string other = f.separate("another");
         return OwnLayout{worktree + ".git", worktree, other};
     }},
    {"CoreWorktree",
     [](RepositoryFixture& f) {
         std::string worktree = f.separate("checkout");
         f.git(worktree, {"config", "core.worktree", worktree});
         // Its ".git" file names the Git directory too, but the
         // configuration decides.
         make_dirs(f.root() + "/decoy");
         write_file(f.root() + "/decoy/.git", "gitdir: " + worktree + ".git\n");
         return OwnLayout{worktree + ".git", worktree, f.root() + "/decoy"};
     }},
    {"Submodule",
     [](RepositoryFixture& f) {
         std::string upstream = f.repo("upstream");
         std::string super = f.repo("super");
         // Git refuses to clone a submodule from a local path by default, hence the protocol
         // setting. It is given with -c so that it holds for this one command and the clone it
         // starts.
         auto added = run_git(
             super, f.home_path(),
             {"-c", "protocol.file.allow=always", "submodule", "add", "-q", upstream, "sub"});
         // EXPECT and not ASSERT, because ASSERT_EQ returns without a value and this lambda has to
         // return a layout.
         EXPECT_EQ(added.status, 0);
         // Git puts a submodule's Git directory under the superproject's and records the worktree
         // there in core.worktree, as a path relative to that Git directory.
         return OwnLayout{super + "/.git/modules/sub", super + "/sub", super};
     }},
    {"BareRepositoryHasNone",
     [](RepositoryFixture& f) {
         std::string bare = f.root() + "/bare.git";
         f.git(f.root(), {"init", "-q", "--bare", bare});
         make_dirs(f.root() + "/anywhere");
         return OwnLayout{bare, "", f.root() + "/anywhere"};
     }},
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one the sandbox already supplies.
class OwnWorktreeOf : public RepositoryFixture, public ::testing::WithParamInterface<OwnCase> {};

// GIT_WORK_TREE names another directory, from yet another current
// directory: the repository serves that one, but its own stays the one its
// files name.
TEST_P(OwnWorktreeOf, TheGitDirectorysFilesNotTheEnvironment) {
    // The layout comes first because its paths feed the environment variables set below.
    OwnLayout layout = GetParam().make(*this);
    make_dirs(root() + "/cwd");
    ScopedEnv dir("GIT_DIR", layout.git_dir.c_str());
    ScopedEnv work_tree("GIT_WORK_TREE", layout.other.c_str());
    ScopedChdir cwd(root() + "/cwd");
    auto opened = ThreadSafeRepository::open_with_environment_overrides(".");
    ASSERT_TRUE(opened) << opened.error().report();
    ASSERT_TRUE(opened->worktree);
    // The worktree path may be relative, so it is resolved against the directory noted at opening
    // before it is compared with a real path.
    const std::string& base = *opened->options.current_dir;
    EXPECT_EQ(absolute_real_path(base, *opened->worktree), real_path(layout.other));

    const OwnWorktree& own = opened->own_worktree;
    // With no worktree of its own, the repository has nothing that contradicts the directory from
    // GIT_WORK_TREE, so that one is accepted. The return also keeps the empty path away from the
    // symbolic link step.
    if (layout.own.empty()) {
        EXPECT_EQ(own.kind, OwnWorktree::Kind::None);
        EXPECT_TRUE(is_own_worktree(own, layout.other, opened->git_dir, base));
        return;
    }
    EXPECT_TRUE(is_own_worktree(own, layout.own, opened->git_dir, base));
    EXPECT_FALSE(is_own_worktree(own, layout.other, opened->git_dir, base));
    // The same directory through a symbolic link, and spelled relatively.
    fs::create_directory_symlink(layout.own, root() + "/link");
    EXPECT_TRUE(is_own_worktree(own, root() + "/link", opened->git_dir, base));
    // For a worktree at root/main and a base of root/cwd the spelling is "../main", which matches
    // only if it is resolved against `base`.
    EXPECT_TRUE(
        is_own_worktree(own, fs::relative(layout.own, base).string(), opened->git_dir, base));
    // A path that does not exist is answered with false, not with an error.
    EXPECT_FALSE(is_own_worktree(own, root() + "/missing", opened->git_dir, base));
}

INSTANTIATE_TEST_SUITE_P(Layouts, OwnWorktreeOf, ::testing::ValuesIn(kOwnCases),
                         [](const auto& p) { return std::string(p.param.name); });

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
         // The ".git" directory still sits inside a checkout here, so its location suggests a
         // worktree while the configuration denies one.
         f.git(main, {"config", "core.bare", "true"});
         return main;
     }},
    {"WorktreeFileSaysBare",
     [](RepositoryFixture& f, std::optional<ScopedEnv>& dir) {
         std::string worktree = f.separate("checkout");
         // The extension has to be on first. Without it, `git config --worktree` in a repository
         // with a single worktree writes to the ordinary config file, and the row would no longer
         // test config.worktree.
         f.git(worktree, {"config", "extensions.worktreeConfig", "true"});
         f.git(worktree, {"config", "--worktree", "core.bare", "true"});
         // Filling the optional does two things: it sets the variable, and it makes the test open
         // through the environment instead of by discovery.
         dir.emplace("GIT_DIR", (worktree + ".git").c_str());
         return worktree;
     }},
    {"WorktreeFileSaysBareInALinkedWorktree",
     [](RepositoryFixture& f, std::optional<ScopedEnv>&) {
         std::string main = f.repo("main");
         f.git(main, {"config", "extensions.worktreeConfig", "true"});
         f.git(main, {"worktree", "add", "-q", "../linked"});
         // Run from the linked worktree, this writes to
         // main/.git/worktrees/linked/config.worktree, so the main worktree's setting is left
         // alone.
         f.git(f.root() + "/linked", {"config", "--worktree", "core.bare", "true"});
         return f.root() + "/linked";
     }},
    {"WorktreeFileSaysNotBare",
     [](RepositoryFixture& f, std::optional<ScopedEnv>&) {
         std::string main = f.repo("main");
         f.git(main, {"config", "extensions.worktreeConfig", "true"});
         f.git(main, {"config", "--worktree", "core.bare", "false"});
         // The two files now disagree. Git reads config.worktree after config, so the "false"
         // written above is the value that counts.
         f.git(main, {"config", "core.bare", "true"});
         return main;
     }},
    {"WorktreeFileIgnoredWithoutTheExtension",
     [](RepositoryFixture& f, std::optional<ScopedEnv>&) {
         std::string main = f.repo("main");
         // Written by hand, because without the extension the git command would put the value in
         // the ordinary config file.
         write_file(main + "/.git/config.worktree", "[core]\n\tbare = true\n");
         return main;
     }},
};

class CoreBare : public RepositoryFixture, public ::testing::WithParamInterface<BareCase> {};

// The rows carry no expected value: the installed git is asked in the same directory and its
// answer is the expectation.
TEST_P(CoreBare, HasAWorktreeExactlyWhereGitDoes) {
    // Declared here and not inside `make`, so that a GIT_DIR set by a row is still in force when
    // the repository is opened.
    std::optional<ScopedEnv> dir;
    std::string cwd = GetParam().make(*this, dir);
    Environment env;
    // Hands the row's GIT_DIR to the git process explicitly, so that both sides look at the same
    // Git directory.
    if (const char* git_dir = std::getenv("GIT_DIR")) {
        env.emplace_back("GIT_DIR", git_dir);
    }
    auto git_says = run_git(cwd, home_, {"rev-parse", "--is-bare-repository"}, env);
    ASSERT_EQ(git_says.status, 0);
    ScopedChdir in(cwd);
    auto opened = dir ? ThreadSafeRepository::open_with_environment_overrides(".")
                      : ThreadSafeRepository::discover(".", {}, false);
    ASSERT_TRUE(opened) << opened.error().report();
    // A worktree is expected exactly when git prints "false". The output is streamed so that a
    // failure shows which side said what.
    EXPECT_EQ(opened->worktree.has_value(), git_says.out == "false") << git_says.out;
}

INSTANTIATE_TEST_SUITE_P(Repositories, CoreBare, ::testing::ValuesIn(kBareCases),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace zev::repository
