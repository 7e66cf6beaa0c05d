#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "sandbox.hpp"

#include "support/split_nul.hpp"

namespace zev::testing {
namespace {

namespace fs = std::filesystem;

const std::map<std::string, std::string> kFiles = {
    {"a", "alpha\n"},   {"b", "bravo\n"},   {"c", "charlie\n"},   {"dir/one", "1\n"},
    {"dir/two", "2\n"}, {"f", "foxtrot\n"}, {"sub/x", "x-ray\n"}, {"sub/deeper/y", "y\n"},
};

// Git's own answer, scanning everything: no hook, and no index update that
// could hide what the hook reported.
std::vector<std::string> kStatusWithoutHook = {"--no-optional-locks", "-c", "core.fsmonitor=false",
                                               "status", "--porcelain=v2"};
std::vector<std::string> kStatusWithHook = {"status", "--porcelain=v2"};

class GitRepository : public ::testing::Test {
  protected:
    // Makes Git ask the daemon through the hook in `worktree`.
    void use_hook(const std::string& worktree, bool untracked_cache) {
        sandbox_.git_ok({"config", "core.fsmonitor", zev_program() + " hook --idle-timeout 120"},
                        worktree);
        sandbox_.git_ok({"config", "core.fsmonitorHookVersion", "2"}, worktree);
        sandbox_.git_ok({"config", "core.untrackedCache", untracked_cache ? "true" : "false"},
                        worktree);
        sandbox_.track(worktree);
    }

    // `git status` with the hook equals the full scan.
    void expect_same_status(const std::string& cwd, const std::string& what,
                            const std::map<std::string, std::string>& env = {}) {
        std::string with_hook = sandbox_.git_ok(kStatusWithHook, cwd, env);
        std::string without = sandbox_.git_ok(kStatusWithoutHook, cwd, env);
        EXPECT_EQ(with_hook, without) << what;
    }

    Sandbox sandbox_;
};

struct Mutation {
    const char* name;
    std::function<void(const std::string&)> apply;
    // A path the hook must list; empty for rows that remove a directory,
    // after which coverage is restored only later and "/" is the answer.
    std::string listed;
};

const std::vector<Mutation>& mutations() {
    // Rows that remove a watched directory come last.
    static const std::vector<Mutation> all = {
        {"edit", [](const std::string& w) { write_file(w + "/a", "alpha, edited\n"); }, "a"},
        {"create with space", [](const std::string& w) { write_file(w + "/new file", "n\n"); },
         "new file"},
        {"delete", [](const std::string& w) { fs::remove(w + "/b"); }, "b"},
        {"rename file", [](const std::string& w) { fs::rename(w + "/c", w + "/c2"); }, "c2"},
        {"file to directory",
         [](const std::string& w) {
             fs::remove(w + "/f");
             write_file(w + "/f/inside", "i\n");
         },
         "f/inside"},
        {"mkdir -p and a file at once",
         [](const std::string& w) {
             fs::create_directories(w + "/deep/b/c");
             write_file(w + "/deep/b/c/file", "d\n");
         },
         "deep/b/c/file"},
        {"non-ASCII names",
         [](const std::string& w) {
             write_file(w + "/caf\xc3\xa9", "utf-8\n");
             write_file(w + "/raw\xff\xfe", "bytes\n");
         },
         "raw\xff\xfe"},
        {"edit in a subdirectory",
         [](const std::string& w) { write_file(w + "/sub/deeper/y", "y, edited\n"); },
         "sub/deeper/y"},
        {"rename directory", [](const std::string& w) { fs::rename(w + "/dir", w + "/dir2"); }, ""},
        {"directory back to file",
         [](const std::string& w) {
             fs::remove_all(w + "/f");
             write_file(w + "/f", "foxtrot again\n");
         },
         ""},
    };
    return all;
}

// The paths of a hook reply (after the token), directory forms folded.
std::set<std::string> reply_paths(const std::string& reply) {
    std::set<std::string> paths;
    std::vector<std::string> fields = zev::testing::split_nul(reply);
    for (std::size_t i = 1; i < fields.size(); ++i) {
        std::string& path = fields[i];
        if (path.size() > 1 && path.back() == '/') {
            path.pop_back();
        }
        paths.insert(std::move(path));
    }
    return paths;
}

class EveryMutation : public GitRepository, public ::testing::WithParamInterface<bool> {};

TEST_P(EveryMutation, StatusThroughTheHookEqualsAFullScan) {
    std::string worktree = sandbox_.make_repo("repo", kFiles);
    use_hook(worktree, GetParam());
    // The hook through a wrapper that keeps every reply.
    std::string replies = sandbox_.root() + "/replies";
    fs::create_directories(replies);
    std::string wrapper = sandbox_.root() + "/logging-hook";
    write_file(wrapper, "#!/bin/sh\nn=$(ls '" + replies + "' | wc -l)\n'" + zev_program() +
                            "' hook --idle-timeout 120 \"$@\" > '" + replies +
                            "'/$n\nstatus=$?\ncat '" + replies + "'/$n\nexit $status\n");
    fs::permissions(wrapper, fs::perms::owner_all);
    sandbox_.git_ok({"config", "core.fsmonitor", wrapper}, worktree);
    auto last_reply = [&] {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(replies)) {
            ++count;
        }
        if (count == 0) {
            return std::string();
        }
        std::ifstream in(replies + "/" + std::to_string(count - 1), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };

    expect_same_status(worktree, "before any change");
    ASSERT_EQ(sandbox_.zev({"status"}, worktree).status, 0) << "the hook did not start a daemon";
    for (const Mutation& mutation : mutations()) {
        mutation.apply(worktree);
        expect_same_status(worktree, mutation.name);
        if (!mutation.listed.empty()) {
            // A real list, not "/": the hook saved Git the scan.
            std::set<std::string> listed = reply_paths(last_reply());
            EXPECT_FALSE(listed.contains("/")) << mutation.name;
            EXPECT_TRUE(listed.contains(mutation.listed)) << mutation.name;
        }
    }
    // Nothing changed since the index was last refreshed through the hook.
    expect_same_status(worktree, "no change");
    expect_same_status(worktree + "/sub", "from a subdirectory");
    EXPECT_TRUE(sandbox_.tmp_entries("zev-fsmonitor-start-").empty());
}

INSTANTIATE_TEST_SUITE_P(UntrackedCache, EveryMutation, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "On" : "Off"; });

TEST_F(GitRepository, LinkedWorktree) {
    std::string main_tree = sandbox_.make_repo("repo", kFiles);
    std::string linked = sandbox_.root() + "/linked";
    sandbox_.git_ok({"worktree", "add", "-q", linked}, main_tree);
    use_hook(main_tree, false);
    sandbox_.track(linked);
    expect_same_status(linked, "linked, before");
    write_file(linked + "/a", "changed in the linked worktree\n");
    write_file(linked + "/sub/new", "n\n");
    expect_same_status(linked, "linked, after");
    // The linked worktree has its own daemon, apart from the main one.
    EXPECT_EQ(sandbox_.zev({"status"}, linked).status, 0);
    EXPECT_EQ(sandbox_.zev({"status"}, main_tree).status, 1);
}

// Git runs the hook of a worktree whose ".git" is a file with GIT_DIR set to
// the Git directory elsewhere and no GIT_WORK_TREE, in the worktree.
class SeparateGitDir : public GitRepository, public ::testing::WithParamInterface<bool> {
  protected:
    // A worktree at root/separate whose Git directory is root/separate.git,
    // made by `git init` or by `git clone`.
    std::string make_worktree(bool cloned) {
        if (!cloned) {
            return sandbox_.make_separate_repo("separate", kFiles);
        }
        std::string worktree = sandbox_.root() + "/separate";
        sandbox_.make_repo("origin", kFiles);
        sandbox_.git_ok(
            {"clone", "-q", "--separate-git-dir", worktree + ".git", "origin", worktree},
            sandbox_.root());
        return worktree;
    }

    // `git status --short` through the hook: no complaint, and the same
    // listing as a full scan.
    void expect_quiet_same_status(const std::string& cwd, const std::string& what) {
        ProcessResult with_hook = sandbox_.git({"status", "--short"}, cwd);
        EXPECT_EQ(with_hook.status, 0) << what;
        EXPECT_EQ(with_hook.err, "") << what;
        std::string without = sandbox_.git_ok(
            {"--no-optional-locks", "-c", "core.fsmonitor=false", "status", "--short"}, cwd);
        EXPECT_EQ(with_hook.out, without) << what;
    }
};

TEST_P(SeparateGitDir, TheHookServesTheWorktree) {
    std::string worktree = make_worktree(GetParam());
    ASSERT_TRUE(fs::is_regular_file(worktree + "/.git"));
    use_hook(worktree, false);
    expect_quiet_same_status(worktree, "before");
    // The hook started a daemon for this worktree.
    EXPECT_EQ(sandbox_.zev({"status"}, worktree).status, 0);
    write_file(worktree + "/a", "edited\n");
    write_file(worktree + "/new", "new\n");
    expect_quiet_same_status(worktree, "after");
    expect_quiet_same_status(worktree + "/sub", "from a subdirectory");
    ProcessResult listed = sandbox_.git({"status", "--short"}, worktree);
    EXPECT_NE(listed.out.find(" M a\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("?? new\n"), std::string::npos) << listed.out;
    EXPECT_EQ(sandbox_.zev({"path"}, worktree).out,
              sandbox_.root() + "/separate.git/fsmonitor--daemon.ipc\n");
}

INSTANTIATE_TEST_SUITE_P(MadeBy, SeparateGitDir, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "Clone" : "Init"; });

TEST_F(GitRepository, GitDirAndWorkTreeFromTheEnvironment) {
    std::string worktree = sandbox_.make_repo("repo", kFiles);
    use_hook(worktree, false);
    std::map<std::string, std::string> env = {{"GIT_DIR", worktree + "/.git"},
                                              {"GIT_WORK_TREE", worktree}};
    expect_same_status(sandbox_.root(), "from outside, before", env);
    write_file(worktree + "/a", "edited\n");
    write_file(worktree + "/z", "new\n");
    expect_same_status(sandbox_.root(), "from outside, after", env);
    EXPECT_EQ(sandbox_.zev({"status"}, worktree).status, 0);
}

} // namespace
} // namespace zev::testing
