/*
 * Gives server tests a throwaway Git repository and the means to start a daemon on it and talk to
 * it. The constructor runs `git init` and derives the Git directory and endpoint paths; settings()
 * turns the current values of those members into a server's settings, so a test that changes a
 * path has to do it before start(). query() sends a token over the endpoint and parse_reply() cuts
 * the answer into a Reply, whose token serves as the start of the next query.
 */
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ipc/client.hpp"
#include "server/server.hpp"
#include "support/socket_support.hpp"
#include "support/split_nul.hpp"
#include "support/temp_dir.hpp"

namespace zev::server::testing {

// A reply split at its NUL bytes: the token, then "/" or the paths.
struct Reply {
    std::string token;
    std::vector<std::string> paths;

    // An empty list is a real answer, meaning no change, and must not count as "/".
    bool is_slash() const { return paths == std::vector<std::string>{"/"}; }
    // "zev:<instance>-<epoch>:<sequence>" -> epoch
    std::uint64_t epoch() const {
        // Needs an instance without a dash: in "zev:ab-3:7" the first dash is at 6 and the last
        // colon at 8, so one character from 7 on is taken, "3". An empty token makes stoull throw.
        auto dash = token.find('-');
        auto colon = token.rfind(':');
        return std::stoull(token.substr(dash + 1, colon - dash - 1));
    }
    // The paths with directory forms folded into their plain names.
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (std::string p : paths) {
            if (!p.empty() && p.back() == '/') {
                p.pop_back();
            }
            out.insert(p);
        }
        return out;
    }
};

inline Reply parse_reply(const std::string& body) {
    Reply reply;
    EXPECT_TRUE(body.empty() || body.back() == '\0') << "every field ends with NUL";
    std::vector<std::string> fields = zev::testing::split_nul(body);
    if (!body.empty() && body.back() != '\0') {
        // An unterminated last field is dropped, so a truncated path is not taken for a name.
        fields.pop_back();
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i == 0) {
            reply.token = std::move(fields[i]);
        } else {
            reply.paths.push_back(std::move(fields[i]));
        }
    }
    return reply;
}

inline void write_file(const std::string& path, const std::string& content = "x") {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

inline bool path_exists(const std::string& path) {
    // lstat does not follow links, so a dangling symbolic link counts as present.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A fresh worktree made by `git init` in a temporary directory.
class ServerTest : public ::testing::Test {
  protected:
    ServerTest() {
        root_ = dir_.path();
        worktree_ = root_ + "/work";
        std::string command = "git init -q '" + worktree_ + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        git_dir_ = worktree_ + "/.git";
        endpoint_ = git_dir_ + "/fsmonitor--daemon.ipc";
    }

    ServerSettings settings() const {
        return ServerSettings{worktree_, git_dir_, git_dir_, endpoint_, false, false, std::nullopt};
    }

    ServerHandle start(RunOptions options = {}) {
        auto handle = start_server(settings(), options);
        if (!handle) {
            ADD_FAILURE() << handle.error().report();
            // ADD_FAILURE does not stop the test, and there is no handle to return.
            std::abort();
        }
        return std::move(*handle);
    }

    Result<std::string> exchange(const ipc::IpcRequest& request) const {
        return ipc::ipc_exchange(endpoint_, request);
    }

    Reply query(const std::string& token) const {
        auto body = exchange(ipc::IpcRequest::query(token));
        EXPECT_TRUE(body) << (body ? "" : body.error().report());
        return body ? parse_reply(*body) : Reply{};
    }

    // Moves the Git directory out of the worktree, its endpoint with it.
    void move_git_dir_elsewhere() {
        std::string git_dir = root_ + "/elsewhere.git";
        std::string command = "mv '" + git_dir_ + "' '" + git_dir + "'";
        // On failure only this helper returns; the members keep the old paths.
        ASSERT_EQ(std::system(command.c_str()), 0);
        git_dir_ = git_dir;
        endpoint_ = git_dir_ + "/fsmonitor--daemon.ipc";
    }

    // A token that the daemon serves from its log.
    std::string fresh_token() const {
        Reply first = query("");
        EXPECT_TRUE(first.is_slash());
        return first.token;
    }

    zev::testing::TempDir dir_;
    std::string root_;
    std::string worktree_;
    std::string git_dir_;
    std::string endpoint_;
};

} // namespace zev::server::testing
