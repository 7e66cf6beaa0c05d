/*
 * Gives a test its own directory tree and environment, and runs the tested program and git inside
 * them. The constructor fills the environment map; each run copies it, lays any variables of that
 * call over the copy and hands it on, so they do not leak into later runs. Repositories are built
 * through git_ok(), which turns a failing git command into a test failure. The destructor asks the
 * program to stop in the tracked worktrees.
 */
#include "sandbox.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zev::testing {

namespace fs = std::filesystem;

namespace {

// Searches PATH from left to right and takes the first executable match. With "/a::/b" it tries
// "/a/git", skips the empty entry, then tries "/b/git". The fallback at the end is returned
// without a check.
std::string find_git() {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // After a trailing colon, start equals the size: "/a:" leads to start 3, where substr() still
    // validly gives an empty string and the loop ends.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
        if (!dir.empty() && ::access((dir + "/git").c_str(), X_OK) == 0) {
            return dir + "/git";
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return "/usr/bin/git";
}

} // namespace

std::string zev_program() {
    return ZEV_FSMONITOR_EXE;
}

void write_file(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    // The temporary stream is closed at the end of the statement, so the content is written out
    // before the caller goes on. An existing file is replaced.
    std::ofstream(path, std::ios::binary) << content;
}

Sandbox::Sandbox() {
    root_ = dir_.path();
    fs::create_directories(root_ + "/home");
    fs::create_directories(root_ + "/tmp");
    // With HOME in here and the system configuration switched off below, the user's and the
    // machine's git settings do not affect results. Commits therefore take their identity from the
    // variables that follow.
    env_["HOME"] = root_ + "/home";
    env_["TMPDIR"] = root_ + "/tmp";
    env_["GIT_CONFIG_NOSYSTEM"] = "1";
    env_["GIT_AUTHOR_NAME"] = "Tester";
    env_["GIT_AUTHOR_EMAIL"] = "tester@example.com";
    env_["GIT_COMMITTER_NAME"] = "Tester";
    env_["GIT_COMMITTER_EMAIL"] = "tester@example.com";
    // Keeps messages untranslated, so that tests can compare their text.
    env_["LC_ALL"] = "C";
    // Discovery never climbs out of the sandbox.
    env_["GIT_CEILING_DIRECTORIES"] = root_;
    // Child processes get exactly the environment they are given, so what they need from the
    // caller's must be copied. A variable that is unset stays absent rather than becoming empty.
    for (const char* name :
         {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) {
            env_[name] = value;
        }
    }
}

Sandbox::~Sandbox() {
    for (const std::string& worktree : tracked_) {
        // The result is ignored: a daemon that has already ended must not fail the test. This runs
        // before the members are destroyed, so the environment and paths are still usable.
        zev({"stop", "--repo", worktree}, worktree);
    }
}

ProcessResult Sandbox::zev(const std::vector<std::string>& args, const std::string& cwd,
                           const std::map<std::string, std::string>& extra,
                           std::optional<std::string> stdout_path) const {
    ProcessOptions options{cwd, env_, {}, std::move(stdout_path)};
    for (const auto& [name, value] : extra) {
        // Assignment lets the call's value win over a sandbox variable of the same name.
        options.env[name] = value;
    }
    return run_process(zev_program(), args, options);
}

// Unlike `extra`, which replaces a value in the map, `appended` can give a name a second time,
// after the first.
ProcessResult Sandbox::zev_appending(const std::vector<std::string>& args, const std::string& cwd,
                                     const std::map<std::string, std::string>& extra,
                                     const std::vector<std::string>& appended) const {
    ProcessOptions options{cwd, env_, appended, std::nullopt};
    for (const auto& [name, value] : extra) {
        options.env[name] = value;
    }
    return run_process(zev_program(), args, options);
}

BackgroundProcess Sandbox::zev_background(const std::vector<std::string>& args,
                                          const std::string& cwd, const std::string& output) const {
    return BackgroundProcess(zev_program(), args, ProcessOptions{cwd, env_, {}, std::nullopt},
                             output);
}

ProcessResult Sandbox::git(const std::vector<std::string>& args, const std::string& cwd,
                           const std::map<std::string, std::string>& extra) const {
    // Looked up once per test process, from the test's own PATH; initialization of a local static
    // is also safe when several threads call this.
    static const std::string git_path = find_git();
    ProcessOptions options{cwd, env_, {}, std::nullopt};
    for (const auto& [name, value] : extra) {
        options.env[name] = value;
    }
    return run_process(git_path, args, options);
}

std::string Sandbox::git_ok(const std::vector<std::string>& args, const std::string& cwd,
                            const std::map<std::string, std::string>& extra) const {
    ProcessResult result = git(args, cwd, extra);
    // A failure is recorded but does not stop the test, and the output is returned either way.
    EXPECT_EQ(result.status, 0) << "git " << (args.empty() ? "" : args[0]) << ": " << result.err;
    return result.out;
}

namespace {

void commit_files(const Sandbox& sandbox, const std::string& worktree,
                  const std::map<std::string, std::string>& files) {
    for (const auto& [path, content] : files) {
        write_file(worktree + "/" + path, content);
    }
    sandbox.git_ok({"add", "-A"}, worktree);
    // With --allow-empty, a repository made from no files still gets its first commit.
    sandbox.git_ok({"commit", "-q", "--allow-empty", "-m", "initial"}, worktree);
}

} // namespace

std::string Sandbox::make_repo(const std::string& name,
                               const std::map<std::string, std::string>& files) const {
    std::string worktree = root_ + "/" + name;
    // A name may hold slashes: "round0/top" creates "round0" as well.
    fs::create_directories(worktree);
    git_ok({"init", "-q", "-b", "main", "."}, worktree);
    commit_files(*this, worktree, files);
    return worktree;
}

std::string Sandbox::make_separate_repo(const std::string& name,
                                        const std::map<std::string, std::string>& files) const {
    std::string worktree = root_ + "/" + name;
    // Run from the root because git itself creates the worktree. The name "a" gives the worktree
    // "a" and, beside it, the Git directory "a.git".
    git_ok({"init", "-q", "-b", "main", "--separate-git-dir", worktree + ".git", worktree}, root_);
    commit_files(*this, worktree, files);
    return worktree;
}

std::vector<std::string> Sandbox::tmp_entries(const std::string& prefix) const {
    std::vector<std::string> names;
    // Looks at direct entries only, in no particular order, so callers should not rely on the
    // sequence of names.
    for (const auto& entry : fs::directory_iterator(tmp())) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(prefix)) {
            names.push_back(name);
        }
    }
    return names;
}

} // namespace zev::testing
