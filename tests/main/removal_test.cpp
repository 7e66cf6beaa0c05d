#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "sandbox.hpp"

#include "support/split_nul.hpp"

namespace zev::testing {
namespace {

namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;

bool path_exists(const std::string& path) {
    return fs::exists(fs::symlink_status(path));
}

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
        auto give_up = Clock::now() + std::chrono::seconds(20);
        while (!(fs::exists(ready) && fs::file_size(ready) > 0) && !ended &&
               Clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(sandbox.zev({"query", ""}, worktree).status, 0);

        EXPECT_EQ(std::system(("rm -rf '" + top + "'").c_str()), 0);
        EXPECT_FALSE(fs::exists(fs::symlink_status(top)));

        give_up = Clock::now() + std::chrono::seconds(20);
        while (!ended && Clock::now() < give_up) {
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

// Where the served Git directory lies.
enum class LayoutKind { Plain, Submodule, LinkedWorktree, GitDirElsewhere };

const char* layout_name(LayoutKind kind) {
    switch (kind) {
    case LayoutKind::Plain:
        return "Plain";
    case LayoutKind::Submodule:
        return "Submodule";
    case LayoutKind::LinkedWorktree:
        return "LinkedWorktree";
    case LayoutKind::GitDirElsewhere:
        return "GitDirElsewhere";
    }
    return "";
}

struct Layout {
    std::string worktree;
    // The Git directory that holds HEAD and the daemon's directory, and the
    // common one that holds "objects" and "refs".
    std::string git_dir;
    std::string common_dir;
    // What deleting the repository deletes.
    std::string repository;
    // GIT_DIR and GIT_WORK_TREE where the worktree has no ".git".
    std::map<std::string, std::string> env;
    // Whether the daemon watches the common directory's entries: not where
    // they belong to another worktree's repository.
    bool objects_watched = true;

    std::string admin() const { return git_dir + "/fsmonitor--daemon"; }
    std::string endpoint() const { return git_dir + "/fsmonitor--daemon.ipc"; }
};

// A repository with one commit, the daemon's worktree in the given layout.
Layout make_layout(const Sandbox& sandbox, LayoutKind kind) {
    const std::string& root = sandbox.root();
    Layout layout;
    switch (kind) {
    case LayoutKind::Plain:
        layout.worktree = sandbox.make_repo("repo", {{"a", "a\n"}});
        layout.git_dir = layout.worktree + "/.git";
        break;
    case LayoutKind::Submodule: {
        sandbox.make_repo("origin", {{"o", "o\n"}});
        std::string top = sandbox.make_repo("top", {{"x", "x\n"}});
        sandbox.git_ok(
            {"-c", "protocol.file.allow=always", "submodule", "add", "-q", "../origin", "sub"},
            top);
        layout.worktree = top + "/sub";
        layout.git_dir = top + "/.git/modules/sub";
        break;
    }
    case LayoutKind::LinkedWorktree: {
        std::string main_tree = sandbox.make_repo("main", {{"a", "a\n"}});
        layout.worktree = root + "/linked";
        sandbox.git_ok({"worktree", "add", "-q", layout.worktree}, main_tree);
        layout.git_dir = main_tree + "/.git/worktrees/linked";
        layout.common_dir = main_tree + "/.git";
        layout.objects_watched = false;
        break;
    }
    case LayoutKind::GitDirElsewhere:
        layout.worktree = sandbox.make_repo("repo", {{"a", "a\n"}});
        layout.git_dir = root + "/repo.git";
        fs::rename(layout.worktree + "/.git", layout.git_dir);
        // With no ".git" in the worktree, only its configuration names the
        // worktree as its own.
        sandbox.git_ok({"--git-dir=" + layout.git_dir, "config", "core.worktree", layout.worktree},
                       root);
        layout.env = {{"GIT_DIR", layout.git_dir}, {"GIT_WORK_TREE", layout.worktree}};
        break;
    }
    if (layout.common_dir.empty()) {
        layout.common_dir = layout.git_dir;
    }
    layout.repository = layout.common_dir;
    return layout;
}

// A repository served by a daemon that `start` launched.
class ServedRepository : public ::testing::Test {
  protected:
    ~ServedRepository() override {
        // A daemon that outlived the test's patience is not left behind.
        for (pid_t pid : daemons()) {
            ::kill(pid, SIGKILL);
        }
    }

    void serve(LayoutKind kind) {
        layout_ = make_layout(sandbox_, kind);
        ProcessResult started = zev({"start"});
        ASSERT_EQ(started.status, 0) << started.err;
        ASSERT_EQ(daemons().size(), 1u);
        ASSERT_EQ(zev({"query", ""}).status, 0);
    }

    ProcessResult zev(const std::vector<std::string>& args) const {
        return sandbox_.zev(args, layout_.worktree, layout_.env);
    }

    // Every daemon of this sandbox, whoever started it.
    std::vector<pid_t> daemons() const {
        return find_processes(zev_program(), "run", sandbox_.root());
    }

    // Far longer than the daemon needs, far shorter than its longest sleep
    // (60 s), so that only a watched removal or a pass a client causes can
    // end it in time.
    bool no_daemon_within(std::chrono::seconds patience = std::chrono::seconds(10)) const {
        auto give_up = Clock::now() + patience;
        while (!daemons().empty() && Clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return daemons().empty();
    }

    Sandbox sandbox_;
    Layout layout_;
};

// Who keeps asking while the repository goes.
enum class Client { None, Query, HookStatus };

const char* client_name(Client client) {
    switch (client) {
    case Client::None:
        return "NoClient";
    case Client::Query:
        return "QueryLoop";
    case Client::HookStatus:
        return "HookStatusLoop";
    }
    return "";
}

// Runs the client over and over on its own thread until dropped; failures
// are expected once the repository is gone.
class ClientLoop {
  public:
    ClientLoop(const Sandbox& sandbox, const Layout& layout, Client client) {
        if (client == Client::None) {
            return;
        }
        thread_ = std::thread([&sandbox, &layout, client, this] {
            std::string token;
            while (!stop_) {
                if (client == Client::Query) {
                    ProcessResult reply =
                        sandbox.zev({"query", token}, layout.worktree, layout.env);
                    if (reply.status == 0) {
                        token = split_nul(reply.out).front();
                    }
                } else {
                    sandbox.git({"status", "--porcelain"}, layout.worktree, layout.env);
                }
                ++runs_;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        // The loop is asking before the deletion starts.
        while (runs_ == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ClientLoop(const ClientLoop&) = delete;
    ClientLoop& operator=(const ClientLoop&) = delete;
    ~ClientLoop() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }

  private:
    std::atomic<bool> stop_ = false;
    std::atomic<int> runs_ = 0;
    std::thread thread_;
};

// What the deletion takes first.
enum class Order { AdministrativeDirectoryFirst, HeadFirst, ObjectsFirst };

const char* order_name(Order order) {
    switch (order) {
    case Order::AdministrativeDirectoryFirst:
        return "AdministrativeDirectoryFirst";
    case Order::HeadFirst:
        return "HeadFirst";
    case Order::ObjectsFirst:
        return "ObjectsFirst";
    }
    return "";
}

using DeletionCase = std::tuple<LayoutKind, Order, Client>;

class DeletionWhileClientsAsk : public ServedRepository,
                                public ::testing::WithParamInterface<DeletionCase> {};

// A repository deleted as `rm -rf` does it where the listing puts the
// daemon's directory or HEAD before a large object directory, or the object
// directory first: a long tail of files the daemon does not see, then the
// rest. Nothing may be made again behind the deletion, whoever keeps asking;
// the daemon ends once the Git directory is no repository (where it cannot
// see that, once the rest goes); the deletion succeeds.
TEST_P(DeletionWhileClientsAsk, NothingIsMadeAgainAndNoDaemonIsLeft) {
    auto [kind, order, client] = GetParam();
    // Built before the daemon starts, so that it is watched as any repository is.
    constexpr int kTailFiles = 2000;
    {
        Layout layout = make_layout(sandbox_, kind);
        ASSERT_TRUE(fs::create_directories(layout.common_dir + "/objects/zz"));
        for (int i = 0; i < kTailFiles; ++i) {
            write_file(layout.common_dir + "/objects/zz/" + std::to_string(i), "");
        }
        if (client == Client::HookStatus) {
            sandbox_.git_ok({"config", "core.fsmonitor", zev_program() + " hook"}, layout.worktree,
                            layout.env);
            sandbox_.git_ok({"config", "core.fsmonitorHookVersion", "2"}, layout.worktree,
                            layout.env);
        }
        layout_ = layout;
    }
    ProcessResult started = zev({"start"});
    ASSERT_EQ(started.status, 0) << started.err;
    ASSERT_EQ(daemons().size(), 1u);
    const std::string admin = layout_.admin();
    ASSERT_TRUE(path_exists(admin));

    {
        ClientLoop loop(sandbox_, layout_, client);
        if (order == Order::AdministrativeDirectoryFirst) {
            fs::remove_all(admin);
        } else if (order == Order::HeadFirst) {
            ASSERT_TRUE(fs::remove(layout_.git_dir + "/HEAD"));
        }
        // About a second in all, far longer than the daemon takes to react.
        for (int i = 0; i < kTailFiles; ++i) {
            fs::remove(layout_.common_dir + "/objects/zz/" + std::to_string(i));
            if (i % 100 == 99) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (order == Order::AdministrativeDirectoryFirst) {
                    ASSERT_FALSE(path_exists(admin)) << "made again after " << i + 1 << " files";
                }
            }
        }
        fs::remove_all(layout_.common_dir + "/objects");
        // The Git directory is no repository now.
        if (layout_.objects_watched || order != Order::ObjectsFirst) {
            EXPECT_TRUE(no_daemon_within()) << "the daemon outlived its repository";
        }
        if (order == Order::AdministrativeDirectoryFirst) {
            EXPECT_FALSE(path_exists(admin)) << "made again after the tail";
        }
        EXPECT_EQ(std::system(("rm -rf '" + layout_.repository + "'").c_str()), 0);
        EXPECT_FALSE(path_exists(layout_.repository));
    }
    EXPECT_TRUE(no_daemon_within()) << "a daemon outlived its repository";
    EXPECT_FALSE(path_exists(layout_.repository)) << "made again after the deletion";
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeletionWhileClientsAsk,
    ::testing::Combine(::testing::Values(LayoutKind::Plain, LayoutKind::Submodule,
                                         LayoutKind::LinkedWorktree, LayoutKind::GitDirElsewhere),
                       ::testing::Values(Order::AdministrativeDirectoryFirst, Order::HeadFirst,
                                         Order::ObjectsFirst),
                       ::testing::Values(Client::None, Client::Query, Client::HookStatus)),
    [](const ::testing::TestParamInfo<DeletionCase>& p) {
        return std::string(layout_name(std::get<0>(p.param))) + "_" +
               order_name(std::get<1>(p.param)) + "_" + client_name(std::get<2>(p.param));
    });

// What is removed from an otherwise whole repository.
enum class Entry { Head, Objects };

using EntryCase = std::tuple<LayoutKind, Entry>;

class EntryRemovedAlone : public ServedRepository,
                          public ::testing::WithParamInterface<EntryCase> {};

// A Git directory without HEAD, or without its objects, is no repository:
// the daemon ends on its own, its endpoint with it, without waiting for the
// next client. Where the daemon does not watch the entry (the objects of a
// linked worktree's repository), it ends at a later pass, which changes in
// its worktree cause.
TEST_P(EntryRemovedAlone, EndsTheDaemonAndRemovesTheEndpoint) {
    auto [kind, entry] = GetParam();
    serve(kind);
    if (entry == Entry::Head) {
        ASSERT_TRUE(fs::remove(layout_.git_dir + "/HEAD"));
    } else {
        fs::remove_all(layout_.common_dir + "/objects");
    }
    std::atomic<bool> ended = false;
    std::thread changes;
    if (entry == Entry::Objects && !layout_.objects_watched) {
        changes = std::thread([&] {
            for (int i = 0; !ended; ++i) {
                write_file(layout_.worktree + "/wake", std::to_string(i));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    EXPECT_TRUE(no_daemon_within()) << "the daemon outlived its repository";
    ended = true;
    if (changes.joinable()) {
        changes.join();
    }
    EXPECT_FALSE(path_exists(layout_.endpoint()));
}

INSTANTIATE_TEST_SUITE_P(
    Table, EntryRemovedAlone,
    ::testing::Combine(::testing::Values(LayoutKind::Plain, LayoutKind::Submodule,
                                         LayoutKind::LinkedWorktree, LayoutKind::GitDirElsewhere),
                       ::testing::Values(Entry::Head, Entry::Objects)),
    [](const ::testing::TestParamInfo<EntryCase>& p) {
        return std::string(layout_name(std::get<0>(p.param))) +
               (std::get<1>(p.param) == Entry::Head ? "_Head" : "_Objects");
    });

// Removing the cookie directory by hand costs the running daemon its
// coverage for good: it answers "/" and never fails, makes nothing again,
// and still stops when asked; the next daemon makes the directory at its
// own start and answers precisely.
TEST_F(ServedRepository, CookieDirectoryRemovedAloneGivesSlashUntilTheNextDaemon) {
    serve(LayoutKind::Plain);
    const std::string cookies = layout_.admin() + "/cookies";
    ASSERT_TRUE(path_exists(cookies));
    fs::remove_all(cookies);
    std::string token = split_nul(zev({"query", ""}).out).front();
    auto until = Clock::now() + std::chrono::seconds(1);
    for (int round = 0; Clock::now() < until; ++round) {
        ProcessResult reply = zev({"query", token});
        ASSERT_EQ(reply.status, 0) << "round " << round << ": " << reply.err;
        std::vector<std::string> fields = split_nul(reply.out);
        ASSERT_EQ(fields.size(), 2u) << "round " << round;
        EXPECT_EQ(fields[1], "/") << "round " << round;
        ASSERT_FALSE(path_exists(cookies)) << "made again in round " << round;
        token = fields[0];
    }
    ProcessResult stopped = zev({"stop"});
    EXPECT_EQ(stopped.status, 0) << stopped.err;
    EXPECT_TRUE(no_daemon_within());
    EXPECT_FALSE(path_exists(layout_.endpoint()));

    sandbox_.track(layout_.worktree);
    ProcessResult started = zev({"start"});
    ASSERT_EQ(started.status, 0) << started.err;
    EXPECT_TRUE(path_exists(cookies));
    std::string fresh = split_nul(zev({"query", ""}).out).front();
    write_file(layout_.worktree + "/changed", "c\n");
    ProcessResult reply = zev({"query", fresh});
    ASSERT_EQ(reply.status, 0) << reply.err;
    std::vector<std::string> fields = split_nul(reply.out);
    // A new file is listed in its plain and its directory form.
    EXPECT_EQ(std::vector<std::string>(fields.begin() + 1, fields.end()),
              (std::vector<std::string>{"changed", "changed/"}));
}

} // namespace
} // namespace zev::testing
