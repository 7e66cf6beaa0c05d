// The worktree a command takes when GIT_DIR names the Git directory: a daemon
// started that way must watch that worktree, and the hook answers only in
// its top, where Git runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>

#include "sandbox.hpp"

#include "support/split_nul.hpp"

namespace zev::testing {
namespace {

namespace fs = std::filesystem;

struct GitDirRoad {
    // Where the command runs and its repository variables.
    std::string cwd;
    // Given to the commands under test only; the Git calls of a setup run without them.
    std::map<std::string, std::string> env;
    // The worktree the command must take; empty when it must refuse.
    std::string worktree;
};

struct GitDirCase {
    const char* name;
    // Deferred because each test makes its own Sandbox, which does not exist when the table is
    // built.
    std::function<GitDirRoad(const Sandbox&)> setup;
};

void PrintTo(const GitDirCase& c, std::ostream* os) {
    *os << c.name;
}

const GitDirCase kCases[] = {
    {"InitSeparateGitDir",
     [](const Sandbox& s) {
         // The worktree and its Git directory are siblings, init and init.git, so the parent of
         // GIT_DIR is not the worktree and the current directory decides.
         std::string worktree = s.make_separate_repo("init", {{"a", "a\n"}});
         return GitDirRoad{worktree, {{"GIT_DIR", worktree + ".git"}}, worktree};
     }},
    {"CloneSeparateGitDir",
     [](const Sandbox& s) {
         s.make_repo("origin", {{"o", "o\n"}});
         std::string worktree = s.root() + "/clone";
         s.git_ok({"clone", "-q", "--separate-git-dir", worktree + ".git", "origin", worktree},
                  s.root());
         return GitDirRoad{worktree, {{"GIT_DIR", worktree + ".git"}}, worktree};
     }},
    {"CoreWorktreeWinsOverTheCurrentDirectory",
     [](const Sandbox& s) {
         std::string worktree = s.make_separate_repo("configured", {{"a", "a\n"}});
         s.git_ok({"config", "core.worktree", worktree}, worktree);
         // Neither this directory nor the parent of GIT_DIR is the worktree, so only core.worktree
         // can name it.
         std::string elsewhere = s.root() + "/elsewhere";
         fs::create_directories(elsewhere);
         return GitDirRoad{elsewhere, {{"GIT_DIR", worktree + ".git"}}, worktree};
     }},
    {"GitWorkTreeWinsOverTheCurrentDirectory",
     [](const Sandbox& s) {
         std::string worktree = s.make_separate_repo("named", {{"a", "a\n"}});
         std::string elsewhere = s.root() + "/elsewhere";
         fs::create_directories(elsewhere);
         return GitDirRoad{
             elsewhere, {{"GIT_DIR", worktree + ".git"}, {"GIT_WORK_TREE", worktree}}, worktree};
     }},
    {"BareRepositoryIsRefused",
     [](const Sandbox& s) {
         std::string bare = s.root() + "/bare.git";
         s.git_ok({"init", "-q", "--bare", bare}, s.root());
         return GitDirRoad{s.root(), {{"GIT_DIR", bare}}, ""};
     }},
    {"DotGitDirectoryFromASubdirectoryNamesItsParent",
     [](const Sandbox& s) {
         // With GIT_DIR set and no worktree named, Git itself would take the current directory,
         // sub. The expected worktree is the parent of .git instead, and since the command runs
         // below its top, the hook must decline.
         std::string worktree = s.make_repo("plain", {{"sub/x", "x\n"}});
         return GitDirRoad{worktree + "/sub", {{"GIT_DIR", worktree + "/.git"}}, worktree};
     }},
};

class GitDirNamesTheRepository : public ::testing::TestWithParam<GitDirCase> {};

// Proves which worktree was taken by the effects: start a daemon, take a token, add a file and
// look for it in the next reply. The commands are separate processes, so each gets the same
// directory and variables again.
TEST_P(GitDirNamesTheRepository, TheCommandTakesGitsWorktree) {
    Sandbox sandbox;
    GitDirRoad road = GetParam().setup(sandbox);
    if (road.worktree.empty()) {
        for (std::vector<std::string> args :
             {std::vector<std::string>{"hook", "2", ""}, {"start"}, {"path"}}) {
            ProcessResult refused = sandbox.zev(args, road.cwd, road.env);
            EXPECT_EQ(refused.status, 1) << args.front();
            EXPECT_TRUE(std::regex_match(
                refused.err, std::regex("Error: filesystem monitoring requires a worktree, at "
                                        "src/cli/settings\\.cpp:[0-9]+\n")))
                << refused.err;
        }
        return;
    }
    sandbox.track(road.worktree);
    ProcessResult started = sandbox.zev({"start"}, road.cwd, road.env);
    ASSERT_EQ(started.status, 0) << started.err;

    // Git runs the hook in the top of the worktree it works on: anywhere
    // else the hook does not answer, in one line.
    ProcessResult hook = sandbox.zev({"hook", "2", ""}, road.cwd, road.env);
    // Compares the directories themselves, so another spelling of the same path still counts as
    // the top. The two elsewhere cases and the sub case take the other branch.
    if (fs::equivalent(road.cwd, road.worktree)) {
        EXPECT_EQ(hook.status, 0) << hook.err;
        EXPECT_EQ(hook.err, "");
    } else {
        EXPECT_EQ(hook.status, 1);
        EXPECT_EQ(hook.out, "");
        // A plain prefix, as a path may hold characters that mean something in a pattern.
        EXPECT_TRUE(hook.err.starts_with("Error: not answering in '" + road.cwd + "'")) << hook.err;
        EXPECT_EQ(std::count(hook.err.begin(), hook.err.end(), '\n'), 1) << hook.err;
    }

    ProcessResult first = sandbox.zev({"query"}, road.cwd, road.env);
    ASSERT_EQ(first.status, 0) << first.err;
    // The first field is the token that marks this moment; the next query passes it back to ask
    // for later changes.
    std::vector<std::string> token = split_nul(first.out);
    ASSERT_FALSE(token.empty()) << first.out;

    // Reported by its path below the worktree: the daemon watches exactly it.
    write_file(road.worktree + "/probe", "p\n");
    ProcessResult second = sandbox.zev({"query", token.front()}, road.cwd, road.env);
    ASSERT_EQ(second.status, 0) << second.err;
    std::vector<std::string> reply = split_nul(second.out);
    ASSERT_FALSE(reply.empty());
    // Skips the new token in front; the check above keeps begin() + 1 within range.
    EXPECT_NE(std::find(reply.begin() + 1, reply.end(), "probe"), reply.end()) << second.out;
    // A lone / means that everything may have changed, which would not show that this file was
    // noticed.
    EXPECT_EQ(std::find(reply.begin() + 1, reply.end(), "/"), reply.end()) << second.out;

    ProcessResult stop = sandbox.zev({"stop"}, road.cwd, road.env);
    EXPECT_EQ(stop.status, 0) << stop.err;
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Roads, GitDirNamesTheRepository, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace zev::testing
