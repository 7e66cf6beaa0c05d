/*
 * Checks that a query answers "/" right after an event that upsets directory watching, and that
 * later queries give exact path lists again. The fixture makes a repository and starts the program
 * in it, and each table entry supplies the event as a callback, with a second one that clears the
 * way for recovery. Each query after the first passes the token of the reply before it, so the
 * test is one chain whose order matters.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <thread>

#include "sandbox.hpp"

#include "support/split_nul.hpp"

namespace zev::testing {
namespace {

namespace fs = std::filesystem;

struct Reply {
    std::string token;
    std::set<std::string> paths;

    bool is_slash() const { return paths == std::set<std::string>{"/"}; }
};

// The first field becomes the token and the rest become paths, with one trailing slash cut off.
// The fields "t", "new" and "new/" thus give the token "t" and the single path "new".
Reply parse(const std::string& out) {
    Reply reply;
    std::vector<std::string> fields = zev::testing::split_nul(out);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::string& field = fields[i];
        if (i == 0) {
            reply.token = std::move(field);
            continue;
        }
        // The size check keeps a lone "/" whole; cut to an empty string, it would never satisfy
        // is_slash().
        if (field.size() > 1 && field.back() == '/') {
            field.pop_back();
        }
        reply.paths.insert(std::move(field));
    }
    return reply;
}

// A chain of directories whose full path is longer than PATH_MAX, made
// through descriptors, since no single path can name its deepest part.
void make_deep_path(const std::string& top) {
    int dir = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    // 25 levels of 200 characters and a separator add 25 * 201 = 5025 bytes to the path, above
    // Linux's PATH_MAX of 4096.
    const std::string name(200, 'd');
    for (int level = 0; level < 25; ++level) {
        ASSERT_EQ(::mkdirat(dir, name.c_str(), 0755), 0);
        int next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(dir);
        // The parent is already closed here, so a failed open leaves no descriptor behind.
        ASSERT_GE(next, 0);
        dir = next;
    }
    ::close(dir);
}

struct Disruption {
    const char* name;
    std::function<void(const std::string& worktree)> apply;
    // Run after the first "/": what makes recovery possible again.
    std::function<void(const std::string& worktree)> undo = [](const std::string&) {};
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes.
void PrintTo(const Disruption& d, std::ostream* os) {
    *os << d.name;
}

class Recovery : public ::testing::TestWithParam<Disruption> {
  protected:
    void SetUp() override {
        worktree_ = sandbox_.make_repo("repo", {{"dir/a", "a\n"}, {"tree/x/y", "y\n"}});
        sandbox_.track(worktree_);
        ASSERT_EQ(sandbox_.zev({"start"}, worktree_).status, 0);
    }

    Reply query(const std::string& token) {
        // EXPECT rather than ASSERT, since ASSERT macros return without a value and this method
        // returns a Reply.
        ProcessResult result = sandbox_.zev({"query", token}, worktree_);
        EXPECT_EQ(result.status, 0) << result.err;
        return parse(result.out);
    }

    Sandbox sandbox_;
    std::string worktree_;
};

// "/" right after the disruption, then exact lists again once the watches
// are registered anew.
TEST_P(Recovery, SlashFirstThenExactListsAgain) {
    Reply reply = query("");
    write_file(worktree_ + "/before", "b\n");
    reply = query(reply.token);
    // Shows that replies were exact beforehand, so the "/" below comes from the disruption.
    ASSERT_EQ(reply.paths, std::set<std::string>{"before"});

    GetParam().apply(worktree_);
    reply = query(reply.token);
    EXPECT_TRUE(reply.is_slash());
    GetParam().undo(worktree_);

    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (reply.is_slash() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Each poll continues from the newest token; the assertion after the loop tells recovery
        // from a timeout.
        reply = query(reply.token);
    }
    ASSERT_FALSE(reply.is_slash());
    write_file(worktree_ + "/after", "a\n");
    EXPECT_EQ(query(reply.token).paths, std::set<std::string>{"after"});
}

INSTANTIATE_TEST_SUITE_P(
    Table, Recovery,
    ::testing::Values(
        Disruption{"RenameDirectory",
                   [](const std::string& w) { fs::rename(w + "/dir", w + "/moved"); }},
        Disruption{"DeleteSubtree", [](const std::string& w) { fs::remove_all(w + "/tree"); }},
        Disruption{"PathOverPathMaxCreatedAndRemoved",
                   [](const std::string& w) { make_deep_path(w); },
                   [](const std::string& w) {
                       // The directory name must match the one make_deep_path() builds.
                       std::string command = "rm -rf '" + w + "/" + std::string(200, 'd') + "'";
                       ASSERT_EQ(std::system(command.c_str()), 0);
                   }}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace zev::testing
