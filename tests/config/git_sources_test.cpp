// The system and global files against git: in a sandboxed HOME, with the
// variables that move them, `config_include_dump standard` and `git config
// --list --show-origin -z` must list the same entries from the same files,
// or be refused by both, except for the differences listed in one place.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/source/config_count.hpp"
#include "git_origin.hpp"
#include "known_differences.hpp"
#include "sandbox.hpp"
#include "support/print_fields.hpp"

namespace zev::config::testing {
namespace {

namespace fs = std::filesystem;

// Compares which configuration files are read, and in what order, under a given environment. A
// case holds variables, files and optionally a branch; the parameterized test lays them out under
// a fresh root, runs git and the dump program with the same environment, and compares the (origin,
// entry) records of both. A case that names a known difference must disagree and must appear in
// the shared table. A separate test takes each listed environment entry, expects git to fail on
// it, and passes its value directly to config_count.
struct SourcesCase {
    const char* name;
    // "NAME=value", with "${ROOT}" for the sandbox's root.
    std::vector<std::string> env;
    std::vector<std::pair<std::string, std::string>> files;
    // Run inside a repository at ROOT/repo with this branch checked out.
    const char* branch = nullptr;
    // The entry of the known differences this case shows, if any.
    const char* known_difference = nullptr;
};

// Found by GoogleTest through the argument's namespace when it prints a parameter. The file
// contents are left out of the output.
void PrintTo(const SourcesCase& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.name, c.env, c.branch, c.known_difference);
}

// Paths are relative to the sandbox root. Each file sets v.from to a different word, so a listing
// shows which files were read and in which order, and a case picks among them through its
// variables alone.
const std::vector<std::pair<std::string, std::string>> kUsualFiles = {
    {"sys", "[v]\n\tfrom = system\n\tsystem = 1\n"},
    {"home/.gitconfig", "[v]\n\tfrom = user\n\tuser = 1\n"},
    {"home/.config/git/config", "[v]\n\tfrom = xdg-home\n"},
    {"xdg/git/config", "[v]\n\tfrom = xdg\n"},
    {"global", "[v]\n\tfrom = global\n"},
};

class GitSources : public ::testing::TestWithParam<SourcesCase> {};

TEST_P(GitSources, SameFilesInTheSameOrder) {
    const SourcesCase& c = GetParam();
    TempDir dir;
    // The root goes into variables, file contents and expected origins, so it is resolved first.
    // With a symbolic link in the temporary path, the same file could otherwise appear under two
    // names.
    const fs::path root = fs::canonical(dir.path());
    // Created even for cases that put no file in it, so the home directory exists in each run.
    fs::create_directories(root / "home");
    for (const auto& [name, content] : c.files) {
        dir.write(name, with_root(content, root));
    }
    std::vector<std::string> extra;
    for (const std::string& entry : c.env) {
        extra.push_back(with_root(entry, root));
    }
    std::vector<std::string> env = fresh_env(root, extra);

    std::vector<std::string> ours{ZEV_CONFIG_INCLUDE_DUMP, "standard"};
    fs::path cwd = root;
    if (c.branch != nullptr) {
        cwd = root / "repo";
        ASSERT_EQ(run_program({"git", "init", "-q", "-b", c.branch, cwd.string()}, env).exit_code,
                  0);
        ASSERT_EQ(run_program({"git", "-C", cwd.string(), "config", "--file",
                               (cwd / ".git/config").string(), "remote.origin.url",
                               "/srv/git/org/tool.git"},
                              env)
                      .exit_code,
                  0);
        // git finds the repository from its working directory, while the dump program has to be
        // told the file, the git directory and the branch. The branch is passed as a full
        // reference, so topic/x becomes refs/heads/topic/x.
        ours.insert(ours.end(),
                    {"--repo-config", (cwd / ".git/config").string(), "--git-dir",
                     (cwd / ".git").string(), "--branch", std::string("refs/heads/") + c.branch});
    }
    RunResult git = run_program(
        {"git", "-C", cwd.string(), "config", "--list", "--show-origin", "-z", "--includes"}, env);
    RunResult mine = run_program(ours, env);

    bool both_listed = git.exit_code == 0 && mine.exit_code == 0;
    // git prints the repository's own file as a path relative to where it runs, so the records
    // need the same cwd that was given to -C.
    auto git_records = origin_records(git.out, cwd);
    auto our_records = origin_records(mine.out, cwd);
    if (c.known_difference != nullptr) {
        // Records can be compared only if both runs listed something. Otherwise the exit codes
        // decide, so a refusal by one side alone counts as a difference.
        bool same = both_listed ? git_records == our_records : git.exit_code == mine.exit_code;
        EXPECT_FALSE(same) << "listed as a known difference but reads as git does";
        // The case must also be named in the table, so a difference cannot be declared here
        // without a reason recorded there.
        bool listed = false;
        for (const KnownDifference& difference : kSourceDifferences) {
            listed = listed || difference.input == c.known_difference;
        }
        EXPECT_TRUE(listed) << c.known_difference;
        return;
    }
    ASSERT_EQ(git.exit_code, 0) << git.err;
    ASSERT_EQ(mine.exit_code, 0) << mine.err;
    // Two empty listings would compare equal, so this makes sure that the case really read
    // something.
    EXPECT_FALSE(git_records.empty());
    EXPECT_EQ(our_records, git_records);
}

// In the Repository case the branch is topic/x: "onbranch:topic/" holds because a trailing slash
// covers everything below it, and "onbranch:main" does not, so topic.inc is read and main.inc is
// not. The last case passes nullptr for the branch to reach the field for the known difference.
const SourcesCase kCases[] = {
    {"UserOnly", {"GIT_CONFIG_NOSYSTEM=1"}, {{"home/.gitconfig", "[v]\n\tuser = 1\n"}}},
    {"SystemXdgAndUser", {"GIT_CONFIG_SYSTEM=${ROOT}/sys"}, kUsualFiles},
    {"XdgVariable", {"GIT_CONFIG_SYSTEM=${ROOT}/sys", "XDG_CONFIG_HOME=${ROOT}/xdg"}, kUsualFiles},
    {"XdgEmptyIsUnset", {"GIT_CONFIG_SYSTEM=${ROOT}/sys", "XDG_CONFIG_HOME="}, kUsualFiles},
    {"GlobalVariable",
     {"GIT_CONFIG_SYSTEM=${ROOT}/sys", "GIT_CONFIG_GLOBAL=${ROOT}/global"},
     kUsualFiles},
    {"GlobalVariableMissingFile",
     {"GIT_CONFIG_SYSTEM=${ROOT}/sys", "GIT_CONFIG_GLOBAL=${ROOT}/none"},
     kUsualFiles},
    {"NosystemWins", {"GIT_CONFIG_NOSYSTEM=1", "GIT_CONFIG_SYSTEM=${ROOT}/sys"}, kUsualFiles},
    {"NosystemFalse", {"GIT_CONFIG_NOSYSTEM=false", "GIT_CONFIG_SYSTEM=${ROOT}/sys"}, kUsualFiles},
    {"GlobalIncludes",
     {"GIT_CONFIG_NOSYSTEM=1"},
     {{"home/.gitconfig", "[v]\n\tuser = 1\n[include]\n\tpath = ~/inc/a.inc\n"
                          "[include]\n\tpath = inc/b.inc\n"
                          "[includeIf \"hasconfig:remote.*.url:/srv/**\"]\n\tpath = ~/c.inc\n"},
      {"home/inc/a.inc", "[v]\n\ta = 1\n[include]\n\tpath = b.inc\n"},
      {"home/inc/b.inc", "[v]\n\tb = 1\n"},
      {"home/c.inc", "[v]\n\tc = 1\n"}}},
    {"Repository",
     {"GIT_CONFIG_NOSYSTEM=1"},
     {{"home/.gitconfig",
       "[v]\n\tfrom = user\n"
       "[includeIf \"hasconfig:remote.*.url:/srv/git/org/**\"]\n\tpath = ~/org.inc\n"
       "[includeIf \"gitdir:${ROOT}/repo/\"]\n\tpath = ~/repo.inc\n"
       "[includeIf \"onbranch:topic/\"]\n\tpath = ~/topic.inc\n"
       "[includeIf \"onbranch:main\"]\n\tpath = ~/main.inc\n"},
      {"home/org.inc", "[v]\n\torg = 1\n"},
      {"home/repo.inc", "[v]\n\trepo = 1\n\tfrom = repo-include\n"},
      {"home/topic.inc", "[v]\n\ttopic = 1\n"},
      {"home/main.inc", "[v]\n\tmain = 1\n"}},
     "topic/x"},
    {"NosystemNotABoolean",
     {"GIT_CONFIG_NOSYSTEM=maybe", "GIT_CONFIG_SYSTEM=${ROOT}/sys"},
     kUsualFiles,
     nullptr,
     "GIT_CONFIG_NOSYSTEM=maybe"},
};

// The case names become part of the test names, so they must be unique and free of punctuation.
INSTANTIATE_TEST_SUITE_P(Environments, GitSources, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SourcesCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

// Each listed variable, set as written: git refuses to run, while the
// configuration reads it as no pairs.
TEST(GitEnvironment, KnownDifferencesDiffer) {
    for (const KnownDifference& difference : kEnvironmentDifferences) {
        TempDir dir;
        const fs::path root = fs::canonical(dir.path());
        fs::create_directories(root / "home");
        const std::string entry(difference.input);
        // Switching off the system file keeps the machine's own configuration from causing the
        // failure that is expected from the entry.
        RunResult git = run_program({"git", "config", "--list"},
                                    fresh_env(root, {"GIT_CONFIG_NOSYSTEM=1", entry}));
        EXPECT_NE(git.exit_code, 0) << "git reads " << entry << ": " << difference.reason;
        // Everything after the first '=' is the value, so any further '=' stays part of it.
        const std::string_view value = std::string_view(entry).substr(entry.find('=') + 1);
        auto count = config_count(value);
        // The value has to be read without an error and then give zero; a refusal on our side
        // would fail here.
        ASSERT_TRUE(count) << count.error().report();
        EXPECT_EQ(*count, 0u) << difference.reason;
    }
}

} // namespace
} // namespace zev::config::testing
