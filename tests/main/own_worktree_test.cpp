// A Git directory has one endpoint, and every client of it believes the
// daemon there: the daemon must watch the Git directory's own worktree,
// whatever tree the first command that reached the Git directory took, or
// `git status` in the worktree misses changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <tuple>

#include "sandbox.hpp"

namespace zev::testing {
namespace {

namespace fs = std::filesystem;

const std::map<std::string, std::string> kFiles = {
    {"a", "a\n"}, {"b", "b\n"}, {"c", "c\n"}, {"sub/x", "x\n"}};

const std::vector<std::string> kPorcelain = {"--porcelain=v2", "-uall"};

std::string hook_command() {
    return zev_program() + " hook --idle-timeout 120";
}

// Whether the installed git has its own client for the endpoint
// (`core.fsmonitor = true`).
bool git_has_socket_client(const Sandbox& sandbox) {
    ProcessResult version = sandbox.git({"version", "--build-options"}, sandbox.root());
    return version.out.find("feature: fsmonitor--daemon") != std::string::npos;
}

// The lines of `text` that begin with "Error: ".
std::vector<std::string> error_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("Error: ")) {
            lines.push_back(line);
        }
    }
    return lines;
}

void configure_hook(const Sandbox& sandbox, const std::string& cwd,
                    const std::map<std::string, std::string>& env = {}) {
    sandbox.git_ok({"config", "core.fsmonitor", hook_command()}, cwd, env);
    sandbox.git_ok({"config", "core.fsmonitorHookVersion", "2"}, cwd, env);
    sandbox.git_ok({"config", "core.untrackedCache", "false"}, cwd, env);
}

// `git <before...> <word> --porcelain=v2 -uall` with the repository's
// settings, and the same scanning everything without any monitor.
std::pair<ProcessResult, std::string>
status_both_ways(const Sandbox& sandbox, const std::string& cwd, std::vector<std::string> before,
                 const std::map<std::string, std::string>& env = {},
                 const std::string& word = "status") {
    std::vector<std::string> scanned = {"--no-optional-locks", "-c", "core.fsmonitor="};
    scanned.insert(scanned.end(), before.begin(), before.end());
    before.push_back(word);
    scanned.push_back(word);
    before.insert(before.end(), kPorcelain.begin(), kPorcelain.end());
    scanned.insert(scanned.end(), kPorcelain.begin(), kPorcelain.end());
    ProcessResult monitored = sandbox.git(before, cwd, env);
    return {monitored, sandbox.git_ok(scanned, cwd, env)};
}

// Stops the daemon of a repository reached with `env` from `cwd`, also when
// the test ends early.
class StopAtEnd {
  public:
    StopAtEnd(const Sandbox& sandbox, std::string cwd, std::map<std::string, std::string> env)
        : sandbox_(sandbox), cwd_(std::move(cwd)), env_(std::move(env)) {}
    StopAtEnd(const StopAtEnd&) = delete;
    StopAtEnd& operator=(const StopAtEnd&) = delete;
    ~StopAtEnd() { sandbox_.zev({"stop"}, cwd_, env_); }

  private:
    const Sandbox& sandbox_;
    std::string cwd_;
    std::map<std::string, std::string> env_;
};

struct Repository {
    std::string top;
    std::string git_dir;
};

// The Git command, working on `tree`, answers as a full scan does, before
// and after a change there, and its hook said in one line why it did not
// answer.
void expect_git_refused_hook(const Sandbox& sandbox, const std::string& tree,
                             const std::string& cwd, const std::vector<std::string>& before,
                             const std::map<std::string, std::string>& env = {},
                             const std::string& word = "status") {
    // The committed content: Git records the file as unchanged, and after
    // the change only a right answer tells it otherwise.
    write_file(tree + "/a", "a\n");
    for (const char* round : {"first", "again", "after a change"}) {
        if (std::string_view(round) == "after a change") {
            write_file(tree + "/a", "written where Git works\n");
        }
        auto [monitored, scanned] = status_both_ways(sandbox, cwd, before, env, word);
        EXPECT_EQ(monitored.status, 0) << monitored.err;
        EXPECT_EQ(monitored.out, scanned) << round;
        std::vector<std::string> errors = error_lines(monitored.err);
        EXPECT_EQ(errors.size(), 1u) << round << ": " << monitored.err;
        for (const std::string& error : errors) {
            EXPECT_TRUE(error.starts_with("Error: not answering ")) << error;
        }
    }
}

// `start` refuses the tree it took, naming it and the Git directory.
void expect_start_refused(const Sandbox& sandbox, const std::string& cwd,
                          const std::map<std::string, std::string>& env, const std::string& taken,
                          const std::string& git_dir) {
    ProcessResult started = sandbox.zev({"start"}, cwd, env);
    EXPECT_EQ(started.status, 1);
    std::vector<std::string> errors = error_lines(started.err);
    ASSERT_EQ(errors.size(), 1u) << started.err;
    EXPECT_TRUE(errors.front().starts_with("Error: refusing to serve '" + taken + "'"))
        << started.err;
    EXPECT_NE(started.err.find("'" + git_dir + "'"), std::string::npos) << started.err;
    EXPECT_TRUE(sandbox.tmp_entries("zev-fsmonitor-start-").empty());
}

// How the first daemon of the Git directory might come to be: a Git command
// that works on another tree than the Git directory's own (its hook must
// refuse, and Git still answers right), or the daemon's own `start` for
// another tree (refused).
struct FirstCase {
    const char* name;
    bool separate;
    std::function<void(const Sandbox&, const Repository&)> first;
};

void PrintTo(const FirstCase& c, std::ostream* os) {
    *os << c.name;
}

const FirstCase kFirstCases[] = {
    {"AliasThatChangesIntoASubdirectory", true,
     [](const Sandbox& s, const Repository& repo) {
         s.git_ok({"config", "alias.st2", "!cd sub && git status"}, repo.top);
         expect_git_refused_hook(s, repo.top + "/sub", repo.top, {}, {}, "st2");
     }},
    {"GitDirFromAnotherDirectory", true,
     [](const Sandbox& s, const Repository& repo) {
         std::string other = s.root() + "/other";
         fs::create_directories(other);
         expect_git_refused_hook(s, other, other, {"--git-dir=" + repo.git_dir});
     }},
    {"GitDirAndWorkTreeDotFromAnotherDirectory", false,
     [](const Sandbox& s, const Repository& repo) {
         std::string other = s.root() + "/other";
         fs::create_directories(other);
         expect_git_refused_hook(s, other, other, {"--git-dir=" + repo.git_dir, "--work-tree=."});
     }},
    {"GitDirOfTheParentFromASubdirectory", false,
     [](const Sandbox& s, const Repository& repo) {
         expect_git_refused_hook(s, repo.top + "/sub", repo.top + "/sub", {},
                                 {{"GIT_DIR", "../.git"}});
     }},
    {"StartWithWorkTreeInASubdirectory", false,
     [](const Sandbox& s, const Repository& repo) {
         expect_start_refused(s, s.root(),
                              {{"GIT_DIR", repo.git_dir}, {"GIT_WORK_TREE", repo.top + "/sub"}},
                              repo.top + "/sub", repo.git_dir);
     }},
    {"StartFromASubdirectoryOfASeparateWorktree", true,
     [](const Sandbox& s, const Repository& repo) {
         expect_start_refused(s, repo.top + "/sub", {{"GIT_DIR", repo.git_dir}}, repo.top + "/sub",
                              repo.git_dir);
     }},
};

// How Git asks: through the hook, or, where Git has a client of its own,
// over the socket.
enum class Asking { Hook, Socket };

class FirstDaemon : public ::testing::TestWithParam<std::tuple<FirstCase, Asking>> {
  protected:
    Sandbox sandbox_;
};

// After the first command the worktree changes, round after round, and Git
// asks in its top: the answers equal a full scan.
TEST_P(FirstDaemon, LeavesTheWorktreeAnsweredRight) {
    const auto& [row, asking] = GetParam();
    if (asking == Asking::Socket && !git_has_socket_client(sandbox_)) {
        GTEST_SKIP() << "the installed git has no client of its own for the endpoint";
    }
    Repository repo;
    repo.top =
        row.separate ? sandbox_.make_separate_repo("n", kFiles) : sandbox_.make_repo("n", kFiles);
    repo.git_dir = row.separate ? repo.top + ".git" : repo.top + "/.git";
    configure_hook(sandbox_, repo.top);
    sandbox_.track(repo.top);
    row.first(sandbox_, repo);

    std::vector<std::string> ask;
    if (asking == Asking::Socket) {
        // Git's own client asks whatever daemon owns the endpoint, and
        // starts its own where none answers: one of ours runs there unless
        // the first command left one.
        sandbox_.zev({"start"}, repo.top);
        ask = {"-c", "core.fsmonitor=true"};
    }
    auto [settled, settled_scan] = status_both_ways(sandbox_, repo.top, ask);
    EXPECT_EQ(settled.out, settled_scan);

    const std::vector<std::pair<const char*, std::function<void()>>> rounds = {
        {"edit, delete, create",
         [&] {
             write_file(repo.top + "/a", "a, edited\n");
             fs::remove(repo.top + "/b");
             write_file(repo.top + "/new", "new\n");
         }},
        {"again, and in a subdirectory",
         [&] {
             write_file(repo.top + "/c", "c, edited\n");
             write_file(repo.top + "/sub/y", "y\n");
             fs::remove(repo.top + "/new");
         }},
    };
    for (const auto& [name, change] : rounds) {
        change();
        auto [monitored, scanned] = status_both_ways(sandbox_, repo.top, ask);
        EXPECT_EQ(monitored.status, 0) << monitored.err;
        EXPECT_EQ(monitored.err, "") << name;
        EXPECT_EQ(monitored.out, scanned) << name;
    }
    // The daemon that answered is ours, for this worktree.
    EXPECT_EQ(sandbox_.zev({"status"}, repo.top).status, 0);
    EXPECT_EQ(sandbox_.zev({"stop"}, repo.top).status, 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, FirstDaemon,
                         ::testing::Combine(::testing::ValuesIn(kFirstCases),
                                            ::testing::Values(Asking::Hook, Asking::Socket)),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param).name) +
                                    (std::get<1>(p.param) == Asking::Hook ? "_Hook" : "_Socket");
                         });

// Where Git runs and the repository variables it runs with.
struct Road {
    std::string cwd;
    std::map<std::string, std::string> env;
};

// The layouts a daemon serves: the hook that Git runs starts one for the
// worktree, and it answers as a full scan does.
struct LayoutCase {
    const char* name;
    // Makes the repository, with the hook configured.
    std::function<Road(const Sandbox&)> make;
    // The worktree that changes, below the sandbox's root.
    std::string worktree;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

const LayoutCase kLayouts[] = {
    {"DotGitInTheWorktree",
     [](const Sandbox& s) {
         std::string top = s.make_repo("w", kFiles);
         configure_hook(s, top);
         return Road{top, {}};
     },
     "w"},
    {"LinkedWorktree",
     [](const Sandbox& s) {
         std::string main = s.make_repo("main", kFiles);
         configure_hook(s, main);
         s.git_ok({"worktree", "add", "-q", s.root() + "/w"}, main);
         return Road{s.root() + "/w", {}};
     },
     "w"},
    {"Submodule",
     [](const Sandbox& s) {
         s.make_repo("origin", kFiles);
         std::string super = s.make_repo("super", {{"top", "t\n"}});
         s.git_ok({"-c", "protocol.file.allow=always", "submodule", "add", "-q", "../origin", "w"},
                  super);
         configure_hook(s, super + "/w");
         return Road{super + "/w", {}};
     },
     "super/w"},
    {"SeparateGitDir",
     [](const Sandbox& s) {
         std::string top = s.make_separate_repo("w", kFiles);
         configure_hook(s, top);
         return Road{top, {}};
     },
     "w"},
    {"CoreWorktreeFromAnotherDirectory",
     [](const Sandbox& s) {
         std::string top = s.make_repo("w", kFiles);
         std::string git_dir = s.root() + "/kept.git";
         fs::rename(top + "/.git", git_dir);
         std::map<std::string, std::string> env = {{"GIT_DIR", git_dir}};
         s.git_ok({"config", "core.worktree", top}, s.root(), env);
         configure_hook(s, s.root(), env);
         return Road{s.root(), env};
     },
     "w"},
    {"BareRepositoryWithGitWorkTree",
     [](const Sandbox& s) {
         std::string bare = s.root() + "/bare.git";
         s.git_ok({"init", "-q", "--bare", "-b", "main", bare}, s.root());
         std::string top = s.root() + "/w";
         for (const auto& [path, content] : kFiles) {
             write_file(top + "/" + path, content);
         }
         std::map<std::string, std::string> env = {{"GIT_DIR", bare}, {"GIT_WORK_TREE", top}};
         s.git_ok({"add", "-A"}, s.root(), env);
         s.git_ok({"commit", "-q", "-m", "initial"}, s.root(), env);
         configure_hook(s, s.root(), env);
         return Road{s.root(), env};
     },
     "w"},
};

class ServedLayout : public ::testing::TestWithParam<LayoutCase> {
  protected:
    Sandbox sandbox_;
};

TEST_P(ServedLayout, TheHookStartsADaemonAndAnswersRight) {
    Road road = GetParam().make(sandbox_);
    const std::string top = sandbox_.root() + "/" + GetParam().worktree;
    StopAtEnd stop(sandbox_, road.cwd, road.env);
    auto [first, first_scan] = status_both_ways(sandbox_, road.cwd, {}, road.env);
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(first.out, first_scan);
    ASSERT_EQ(sandbox_.zev({"status"}, road.cwd, road.env).status, 0)
        << "the hook started no daemon";

    write_file(top + "/a", "a, edited\n");
    fs::remove(top + "/b");
    write_file(top + "/sub/new", "new\n");
    auto [monitored, scanned] = status_both_ways(sandbox_, road.cwd, {}, road.env);
    EXPECT_EQ(monitored.err, "");
    EXPECT_EQ(monitored.out, scanned);
    EXPECT_NE(monitored.out.find(" a\n"), std::string::npos) << monitored.out;
}

INSTANTIATE_TEST_SUITE_P(Layouts, ServedLayout, ::testing::ValuesIn(kLayouts),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace zev::testing
