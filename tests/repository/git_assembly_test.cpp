// The whole configuration against git: in a sandboxed HOME, the assembly
// and `git config --list --show-scope --show-origin -z` must list the same
// entries, with the same scopes, from the same places, in the same order.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/git_env.hpp"
#include "support/run_program.hpp"
#include "support/split_nul.hpp"
#include "support/temp_dir.hpp"

namespace zev::repository {
namespace {

namespace fs = std::filesystem;
using zev::testing::fresh_env;
using zev::testing::run_program;
using zev::testing::TempDir;
using zev::testing::with_root;

// One sandbox setup: the name becomes the test's suffix, so it must be unique and hold only
// letters, digits or underscores.
struct AssemblyCase {
    const char* name;
    // "NAME=value", with "${ROOT}" for the sandbox's root.
    std::vector<std::string> env;
    // Files below the root, "${ROOT}" replaced in their content.
    std::vector<std::pair<std::string, std::string>> files;
};

// (scope, origin, "key\nvalue") records; relative origins made absolute.
std::vector<std::string> records(std::string_view listing, const fs::path& cwd) {
    // The listing has no line structure, only NUL-separated fields in groups of three: scope,
    // origin, then the key and value joined by a newline.
    std::vector<std::string> fields = zev::testing::split_nul(listing);
    std::vector<std::string> out;
    // Testing i + 2 keeps the third access in bounds, so one or two leftover fields form no record
    // here.
    for (std::size_t i = 0; i + 2 < fields.size(); i += 3) {
        std::string origin = fields[i + 1];
        // "file:" is five characters, so index 5 starts the path. With cwd /r/repo,
        // "file:.git/config" becomes "file:/r/repo/.git/config"; absolute paths, and origins that
        // are not files, stay as they are.
        if (origin.starts_with("file:") && origin.size() > 5 && origin[5] != '/') {
            origin = "file:" + (cwd / origin.substr(5)).lexically_normal().string();
        }
        out.push_back(fields[i] + " | " + origin + " | " + fields[i + 2]);
    }
    // The loop drops leftover fields without a trace; this marker keeps such a listing from
    // comparing equal to a complete one with the same records.
    if (fields.size() % 3 != 0) {
        out.push_back("(unaligned listing)");
    }
    return out;
}

class GitAssembly : public ::testing::TestWithParam<AssemblyCase> {};

TEST_P(GitAssembly, SameEntriesScopesAndOrigins) {
    const AssemblyCase& c = GetParam();
    TempDir dir;
    // Symlinks are resolved first, because this root is spelled into variables, file contents and
    // expected origins, and both listings are compared as text.
    const fs::path root = fs::canonical(dir.path());
    fs::create_directories(root / "home");
    // The repository is made before the case's variables are set, so they cannot affect `git
    // init`.
    std::vector<std::string> env = fresh_env(root, {});
    ASSERT_EQ(run_program({"git", "init", "-q", (root / "repo").string()}, env).exit_code, 0);
    // This has to follow `git init`: the case's repo/.git/config replaces the one init wrote, and
    // its repositoryformatversion line keeps the repository readable.
    for (const auto& [name, content] : c.files) {
        fs::create_directories((root / name).parent_path());
        dir.write(name, with_root(content, root));
    }
    std::vector<std::string> extra;
    for (const std::string& entry : c.env) {
        extra.push_back(with_root(entry, root));
    }
    env = fresh_env(root, extra);
    const fs::path repo = root / "repo";
    // With -C, relative origins are relative to the repository, which is why records() gets the
    // same directory as its cwd.
    auto git = run_program(
        {"git", "-C", repo.string(), "config", "--list", "--show-scope", "--show-origin", "-z"},
        env);
    auto ours = run_program({ZEV_ASSEMBLY_DUMP, (repo / ".git").string()}, env);
    ASSERT_EQ(git.exit_code, 0) << git.err;
    ASSERT_EQ(ours.exit_code, 0) << ours.err;
    // Guards against an empty match: two listings that both came out nearly empty would pass the
    // comparison below.
    EXPECT_GE(records(git.out, repo).size(), 4u);
    EXPECT_EQ(records(ours.out, repo), records(git.out, repo));
}

// Every file sets v.from to a different value, so a record shows its source. The user file has its
// include between two [v] sections, which exposes a wrong position for included entries. The
// repository's include path is relative and resolves beside the including file, to
// repo/.git/extra.
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"sys", "[v]\n\tfrom = system\n"},
    {"home/.gitconfig",
     "[v]\n\tfrom = user\n[include]\n\tpath = ${ROOT}/inc\n[v]\n\tafter = user\n"},
    {"xdg/git/config", "[v]\n\tfrom = xdg\n"},
    {"home/.config/git/config", "[v]\n\tfrom = xdg-home\n"},
    {"global", "[v]\n\tfrom = global\n"},
    {"inc", "[v]\n\tfrom = included\n"},
    {"repo/.git/extra", "[v]\n\tfrom = repo-include\n"},
    {"repo/.git/config", "[core]\n\trepositoryformatversion = 0\n[v]\n\tfrom = local\n"
                         "[include]\n\tpath = extra\n"},
    {"pair-inc", "[v]\n\tfrom = pair-include\n"},
};

// All cases share the files, and the variables alone decide which are read. GIT_CONFIG_GLOBAL
// replaces both user-level files, and GIT_CONFIG_NOSYSTEM wins over GIT_CONFIG_SYSTEM. Pairs are
// numbered from 0 to the count minus one; their include path is absolute, since a pair has no file
// to be relative to, and " spaced " keeps its blanks because no file syntax is applied. Git takes
// an empty count as zero pairs.
INSTANTIATE_TEST_SUITE_P(
    Sources, GitAssembly,
    ::testing::Values(
        AssemblyCase{"SystemXdgUserAndRepository",
                     {"GIT_CONFIG_SYSTEM=${ROOT}/sys", "XDG_CONFIG_HOME=${ROOT}/xdg"},
                     kFiles},
        AssemblyCase{"XdgUnderHome", {"GIT_CONFIG_SYSTEM=${ROOT}/sys"}, kFiles},
        AssemblyCase{"GlobalReplacesXdgAndUser",
                     {"GIT_CONFIG_SYSTEM=${ROOT}/sys", "GIT_CONFIG_GLOBAL=${ROOT}/global"},
                     kFiles},
        AssemblyCase{
            "NoSystem", {"GIT_CONFIG_SYSTEM=${ROOT}/sys", "GIT_CONFIG_NOSYSTEM=1"}, kFiles},
        AssemblyCase{"PairsAndTheirIncludes",
                     {"GIT_CONFIG_NOSYSTEM=1", "GIT_CONFIG_COUNT=3", "GIT_CONFIG_KEY_0=v.from",
                      "GIT_CONFIG_VALUE_0=pair", "GIT_CONFIG_KEY_1=include.path",
                      "GIT_CONFIG_VALUE_1=${ROOT}/pair-inc", "GIT_CONFIG_KEY_2=remote.o.url",
                      "GIT_CONFIG_VALUE_2= spaced "},
                     kFiles},
        AssemblyCase{"EmptyCount", {"GIT_CONFIG_NOSYSTEM=1", "GIT_CONFIG_COUNT="}, kFiles}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace zev::repository
