// Another user's repository, and small repository files that are not
// regular files, as the executable meets them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string_view>

#include "sandbox.hpp"

namespace zev::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 54321;
constexpr const char* kUnsafe = "is considered unsafe as it's not owned by the current user.";

void give_to_other_user(const std::string& top) {
    ASSERT_EQ(::lchown(top.c_str(), kOtherUser, kOtherUser), 0);
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), kOtherUser, kOtherUser), 0) << entry.path();
    }
}

struct SafeCase {
    const char* name;
    // `safe.directory` values of the user's file; "<worktree>", "<git-dir>"
    // and "<root>" stand for the paths of the case.
    std::vector<std::string> values;
    bool accepted;
    // False where the installed git predates the form of the value.
    bool git_knows_the_form = true;
};

void PrintTo(const SafeCase& c, std::ostream* os) {
    *os << c.name;
}

std::string expand(std::string value, const std::string& root, const std::string& worktree) {
    for (auto [word, path] : {std::pair<std::string, std::string>{"<worktree>", worktree},
                              {"<git-dir>", worktree + "/.git"},
                              {"<root>", root}}) {
        if (auto at = value.find(word); at != std::string::npos) {
            value.replace(at, word.size(), path);
        }
    }
    return value;
}

class AnotherUsersRepository : public ::testing::TestWithParam<SafeCase> {};

TEST_P(AnotherUsersRepository, IsServedOnlyWhenSafeDirectoryAcceptsIt) {
    if (::geteuid() != 0) {
        // A single-user namespace cannot give a file a second owner.
        GTEST_SKIP() << "needs the superuser to give the repository another owner";
    }
    const SafeCase& c = GetParam();
    Sandbox sandbox;
    std::string worktree = sandbox.make_repo("repo", {{"a", "1\n"}});
    // The default start timeout: a daemon under a sanitizer on a loaded
    // machine may need seconds, and a refused start never waits at all.
    give_to_other_user(worktree);
    std::string user_config;
    for (const std::string& value : c.values) {
        user_config += "[safe]\n\tdirectory = " + expand(value, sandbox.root(), worktree) + "\n";
    }
    write_file(sandbox.root() + "/home/.gitconfig", user_config);

    if (c.git_knows_the_form) {
        EXPECT_EQ(sandbox.git({"status", "--porcelain"}, worktree).status == 0, c.accepted);
    }
    ProcessResult path = sandbox.zev({"path"}, worktree);
    EXPECT_EQ(path.status, 0) << path.err;
    EXPECT_EQ(path.out, worktree + "/.git/fsmonitor--daemon.ipc\n");
    ProcessResult status = sandbox.zev({"status"}, worktree);
    EXPECT_EQ(status.err.find("opening the repository"), std::string::npos) << status.err;
    if (c.accepted) {
        sandbox.track(worktree);
        ProcessResult start = sandbox.zev({"start"}, worktree);
        EXPECT_EQ(start.status, 0) << start.err;
        return;
    }
    for (std::vector<std::string> args :
         {std::vector<std::string>{"run"}, {"start"}, {"hook", "2", ""}}) {
        ProcessResult refused = sandbox.zev(args, worktree);
        EXPECT_EQ(refused.status, 1) << args.front();
        EXPECT_NE(refused.err.find("The git directory at \"" + worktree + "\" " + kUnsafe),
                  std::string::npos)
            << refused.err;
    }
    // Nothing was created inside the other user's Git directory.
    EXPECT_FALSE(fs::exists(worktree + "/.git/fsmonitor--daemon"));
    EXPECT_FALSE(fs::exists(worktree + "/.git/fsmonitor--daemon.ipc"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnotherUsersRepository,
    ::testing::Values(SafeCase{"NoSafeDirectory", {}, false},
                      SafeCase{"TheWorktree", {"<worktree>"}, true},
                      SafeCase{"Everything", {"*"}, true},
                      SafeCase{"EmptyAfterEverything", {"*", ""}, false},
                      SafeCase{"ParentPattern", {"<root>/*"}, true, false},
                      SafeCase{"OnlyTheGitDirectory", {"<git-dir>"}, false},
                      SafeCase{"OptionalPrefix", {":(optional)<worktree>"}, true, false},
                      SafeCase{"SiblingOfTheParentPattern", {"<root>x/*"}, false, false}),
    [](const ::testing::TestParamInfo<SafeCase>& param) { return std::string(param.param.name); });

// Which road the command line takes to another user's repository.
enum class Road {
    // Discovery from the worktree of a repository with a ".git" directory.
    Discovery,
    // GIT_DIR names that ".git" directory; the worktree is implied.
    GitDirOfWorktree,
    // GIT_DIR names a bare repository and GIT_WORK_TREE a separate worktree.
    BareGitDirWithWorkTree,
};

struct RoadCase {
    const char* name;
    Road road;
    // "<worktree>" or "<git-dir>": the one `safe.directory` value.
    const char* safe;
    bool accepted;
};

void PrintTo(const RoadCase& c, std::ostream* os) {
    *os << c.name;
}

class AnotherUsersRepositoryByRoad : public ::testing::TestWithParam<RoadCase> {};

// `safe.directory` judges the worktree that is served, whichever road leads
// to it: naming the worktree lets `start` and `hook` serve it, naming only
// the Git directory does not.
TEST_P(AnotherUsersRepositoryByRoad, SafeDirectoryJudgesTheServedWorktree) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs the superuser to give the repository another owner";
    }
    const RoadCase& c = GetParam();
    Sandbox sandbox;
    std::string worktree;
    std::string git_dir;
    std::map<std::string, std::string> env;
    if (c.road == Road::BareGitDirWithWorkTree) {
        worktree = sandbox.root() + "/work";
        git_dir = sandbox.root() + "/bare.git";
        fs::create_directories(worktree);
        write_file(worktree + "/a", "1\n");
        sandbox.git_ok({"init", "-q", "--bare", "-b", "main", git_dir}, sandbox.root());
        give_to_other_user(git_dir);
        env = {{"GIT_DIR", git_dir}, {"GIT_WORK_TREE", worktree}};
    } else {
        worktree = sandbox.make_repo("repo", {{"a", "1\n"}});
        git_dir = worktree + "/.git";
        if (c.road == Road::GitDirOfWorktree) {
            env = {{"GIT_DIR", git_dir}};
        }
    }
    give_to_other_user(worktree);
    const std::string safe = std::string_view(c.safe) == "<worktree>" ? worktree : git_dir;
    write_file(sandbox.root() + "/home/.gitconfig", "[safe]\n\tdirectory = " + safe + "\n");

    if (c.road == Road::Discovery) {
        // The installed git draws the same line on this road.
        EXPECT_EQ(sandbox.git({"status", "--porcelain"}, worktree).status == 0, c.accepted);
    }
    if (!c.accepted) {
        for (std::vector<std::string> args :
             {std::vector<std::string>{"start"}, {"hook", "2", ""}, {"run"}}) {
            ProcessResult refused = sandbox.zev(args, worktree, env);
            EXPECT_EQ(refused.status, 1) << args.front();
            EXPECT_NE(refused.err.find("The git directory at \"" + worktree + "\" " + kUnsafe),
                      std::string::npos)
                << refused.err;
        }
        EXPECT_FALSE(fs::exists(git_dir + "/fsmonitor--daemon"));
        EXPECT_FALSE(fs::exists(git_dir + "/fsmonitor--daemon.ipc"));
        EXPECT_TRUE(sandbox.tmp_entries("zev-fsmonitor-start-").empty());
        return;
    }
    ProcessResult hook = sandbox.zev({"hook", "2", ""}, worktree, env);
    EXPECT_EQ(hook.status, 0) << hook.err;
    EXPECT_NE(hook.out.find('\0'), std::string::npos);
    EXPECT_EQ(sandbox.zev({"stop"}, worktree, env).status, 0);
    ProcessResult start = sandbox.zev({"start"}, worktree, env);
    EXPECT_EQ(start.status, 0) << start.err;
    ProcessResult stop = sandbox.zev({"stop"}, worktree, env);
    EXPECT_EQ(stop.status, 0) << stop.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnotherUsersRepositoryByRoad,
    ::testing::Values(
        RoadCase{"DiscoveryWorktree", Road::Discovery, "<worktree>", true},
        RoadCase{"DiscoveryGitDir", Road::Discovery, "<git-dir>", false},
        RoadCase{"GitDirOfWorktreeWorktree", Road::GitDirOfWorktree, "<worktree>", true},
        RoadCase{"GitDirOfWorktreeGitDir", Road::GitDirOfWorktree, "<git-dir>", false},
        RoadCase{"BareGitDirWorktree", Road::BareGitDirWithWorkTree, "<worktree>", true},
        RoadCase{"BareGitDirGitDir", Road::BareGitDirWithWorkTree, "<git-dir>", false}),
    [](const ::testing::TestParamInfo<RoadCase>& param) { return std::string(param.param.name); });

// Another user's Git directory named by GIT_DIR, whose `core.worktree` is not
// trusted: the command takes no worktree rather than the current directory.
TEST(AnotherUsersSeparateGitDir, AnUntrustedCoreWorktreeIsNotReplacedByTheCurrentDirectory) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs the superuser to give the repository another owner";
    }
    Sandbox sandbox;
    std::string worktree = sandbox.make_separate_repo("checkout", {});
    std::string git_dir = worktree + ".git";
    sandbox.git_ok({"config", "core.worktree", worktree}, worktree);
    give_to_other_user(git_dir);
    give_to_other_user(worktree);
    std::map<std::string, std::string> env = {{"GIT_DIR", git_dir}};
    std::string elsewhere = sandbox.root() + "/elsewhere";
    fs::create_directories(elsewhere);

    ProcessResult path = sandbox.zev({"path"}, elsewhere, env);
    EXPECT_EQ(path.status, 1);
    EXPECT_NE(path.err.find("filesystem monitoring requires a worktree"), std::string::npos)
        << path.err;
    // Trusted, the same repository names its worktree.
    write_file(sandbox.root() + "/home/.gitconfig", "[safe]\n\tdirectory = *\n");
    path = sandbox.zev({"path"}, elsewhere, env);
    EXPECT_EQ(path.status, 0) << path.err;
    EXPECT_EQ(path.out, git_dir + "/fsmonitor--daemon.ipc\n");
}

// A named pipe where a small repository file is expected must neither block
// the opening nor be read.
TEST(SmallRepositoryFiles, NamedPipeCommondirFailsFast) {
    Sandbox sandbox;
    std::string worktree = sandbox.make_repo("repo", {});
    sandbox.git_ok({"worktree", "add", "-q", "../linked"}, worktree);
    std::string private_dir = worktree + "/.git/worktrees/linked";
    fs::create_directories(private_dir + "/objects");
    fs::create_directories(private_dir + "/refs");
    fs::remove(private_dir + "/commondir");
    ASSERT_EQ(::mkfifo((private_dir + "/commondir").c_str(), 0600), 0);
    auto begin = std::chrono::steady_clock::now();
    ProcessResult path = sandbox.zev({"path"}, worktree, {{"GIT_DIR", private_dir}});
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
    EXPECT_EQ(path.status, 1);
    EXPECT_NE(path.err.find("not a regular file"), std::string::npos) << path.err;
}

TEST(SmallRepositoryFiles, NamedPipeAlternatesLeaveTheOpeningAlone) {
    Sandbox sandbox;
    std::string worktree = sandbox.make_repo("repo", {});
    std::string info = worktree + "/.git/objects/info";
    fs::create_directories(info);
    ASSERT_EQ(::mkfifo((info + "/alternates").c_str(), 0600), 0);
    auto begin = std::chrono::steady_clock::now();
    ProcessResult path = sandbox.zev({"path"}, worktree);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
    EXPECT_EQ(path.status, 0) << path.err;
}

} // namespace
} // namespace zev::testing
