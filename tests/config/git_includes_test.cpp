// Includes and conditional includes against git: small trees of files,
// loaded by `config_include_dump file` and by `git config --file F
// --includes --list --show-origin -z`, must list the same entries with the
// same origins, or be refused by both, except for the differences listed in
// one place.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "git_origin.hpp"
#include "known_differences.hpp"
#include "sandbox.hpp"
#include "support/print_fields.hpp"
#include "test_files.hpp"

namespace zev::config::testing {
namespace {

namespace fs = std::filesystem;

// One case of the comparison. The file "top" is the one both programs load, so each tree needs it.
// Rows fill the fields by position, so a new field belongs at the end.
struct IncludeTree {
    const char* name;
    // Relative name and content ("${ROOT}" stands for the tree's root); a
    // name ending in '/' is a directory.
    std::vector<std::pair<std::string, std::string>> files;
    // Run inside a repository at ROOT/repo with this branch checked out.
    const char* branch = nullptr;
    // Several paths of one section are listed by git each before its
    // file's entries, by us together; compare without the include entries.
    bool compare_without_include_entries = false;
};

// GoogleTest finds this by name when it prints a parameter; without it the raw bytes of the struct
// would be shown. The file contents are left out.
void PrintTo(const IncludeTree& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.name, c.branch, c.compare_without_include_entries);
}

// What both programs did with one tree. The directory is kept because origin_records needs it to
// read the origins in both listings.
struct Outcome {
    RunResult ours;
    RunResult git;
    fs::path cwd;
};

// A null result means that both programs must agree on the tree.
const KnownDifference* find_difference(std::string_view name) {
    for (const KnownDifference& difference : kIncludeDifferences) {
        if (difference.input == name) {
            return &difference;
        }
    }
    return nullptr;
}

// Builds the tree in dir and loads its top file with both programs under the same environment.
// Failures while setting up the repository are recorded, but the programs are still run; judging
// their results is left to the caller.
Outcome load_both(const IncludeTree& tree, const TempDir& dir) {
    // Resolves symbolic links first, since this path is written into the files and handed to both
    // programs, and a temporary directory may itself be reached through a link.
    const fs::path root = fs::canonical(dir.path());
    fs::create_directories(root / "home");
    // Keeps the system-wide and the user's own git configuration of the machine out of the
    // results.
    std::vector<std::string> env =
        fresh_env(root, {"GIT_CONFIG_NOSYSTEM=1", "GIT_CONFIG_GLOBAL=/dev/null"});
    for (const auto& [name, content] : tree.files) {
        // A name ending in a slash makes a directory and its content is ignored; the other names
        // become files with ${ROOT} filled in.
        if (name.ends_with('/')) {
            fs::create_directories(root / name);
        } else {
            dir.write(name, with_root(content, root));
        }
    }
    // The top file is passed by its absolute path, so finding it does not depend on the directory
    // a program runs in.
    std::vector<std::string> ours{ZEV_CONFIG_INCLUDE_DUMP, "file", (root / "top").string()};
    fs::path cwd = root;
    // Without a branch no repository is made and git runs in the root of the tree.
    if (tree.branch != nullptr) {
        cwd = root / "repo";
        EXPECT_EQ(run_program({"git", "init", "-q", "-b", "main", cwd.string()}, env).exit_code, 0);
        // The new repository has no commit, so this just points HEAD at another unborn branch.
        // That is why asking for "main" again is not refused as a branch that already exists.
        EXPECT_EQ(run_program({"git", "-C", cwd.string(), "checkout", "-q", "-b", tree.branch}, env)
                      .exit_code,
                  0);
        // Gives the full name, such as refs/heads/feature/a/b; the line end is cut off before it
        // is passed on.
        RunResult head = run_program({"git", "-C", cwd.string(), "symbolic-ref", "HEAD"}, env);
        std::string branch = head.out.substr(0, head.out.find('\n'));
        // Git finds the repository and branch from the directory given with -C, while our program
        // has to be told both.
        ours.insert(ours.end(), {"--git-dir", (cwd / ".git").string(), "--branch", branch});
    }
    RunResult git =
        run_program({"git", "-C", cwd.string(), "config", "--file", (root / "top").string(),
                     "--includes", "--list", "--show-origin", "-z"},
                    env);
    return Outcome{run_program(ours, env), std::move(git), cwd};
}

// Tells whether both programs agree. If either refused, they agree when both did, whatever their
// exit codes or messages: 128 and 1 agree, 128 and 0 do not. Otherwise entries, origins and their
// order must match.
bool same(const IncludeTree& tree, const Outcome& outcome) {
    if (outcome.git.exit_code != 0 || outcome.ours.exit_code != 0) {
        return (outcome.git.exit_code != 0) == (outcome.ours.exit_code != 0);
    }
    auto ours = origin_records(outcome.ours.out, outcome.cwd);
    auto git = origin_records(outcome.git.out, outcome.cwd);
    if (tree.compare_without_include_entries) {
        return without_include_entries(ours) == without_include_entries(git);
    }
    return ours == git;
}

std::string chain(int length) {
    return std::to_string(length);
}

// A chain top -> f1 -> ... -> f<length>, each setting chain.depth.
std::vector<std::pair<std::string, std::string>> chain_files(int length) {
    std::vector<std::pair<std::string, std::string>> files;
    // The loop includes the last number, so a length of 2 gives three files: top, f1 and f2. All
    // but the last include the next one.
    for (int i = 0; i <= length; ++i) {
        std::string text = "[chain]\n\tdepth = " + chain(i) + "\n";
        if (i < length) {
            text += "[include]\n\tpath = f" + chain(i + 1) + "\n";
        }
        files.emplace_back(i == 0 ? "top" : "f" + chain(i), text);
    }
    return files;
}

// Two includes of one file of many sections of one name, placed among the
// including file's own sections of that name, one of them nesting another.
std::vector<std::pair<std::string, std::string>> many_sections_files() {
    // Repeated sections of one name make the order in which included sections are inserted matter.
    std::string many = many_sections_of_one_name(300, 150, "nested.inc");
    // The values name the place they come from, such as top-0, top-s and nested, so a section put
    // in the wrong place changes the listing.
    return {{"top", "[a]\n\tk = top-0\n[include]\n\tpath = many.inc\n[a \"s\"]\n\tk = top-s\n"
                    "[a]\n\tk = top-1\n[include]\n\tpath = many.inc\n[a]\n\tlast = 1\n"},
            {"many.inc", many},
            {"nested.inc", "[a]\n\tk = nested\n[a \"s\"]\n\tk = nested-s\n"}};
}

class GitIncludes : public ::testing::TestWithParam<IncludeTree> {};

TEST_P(GitIncludes, SameEntriesAndOriginsOrSameRefusal) {
    const IncludeTree& tree = GetParam();
    TempDir dir;
    Outcome outcome = load_both(tree, dir);
    // A tree listed as a known difference must really differ. Once both programs agree the test
    // fails, so an outdated entry in the list cannot go unnoticed.
    if (const KnownDifference* difference = find_difference(tree.name)) {
        EXPECT_FALSE(same(tree, outcome))
            << "listed as a known difference but reads as git does: " << difference->reason;
        return;
    }
    // Where git refuses, a refusal of ours is enough, and the messages may differ.
    if (outcome.git.exit_code != 0) {
        EXPECT_NE(outcome.ours.exit_code, 0)
            << "git refused: " << outcome.git.err << "we listed: " << outcome.ours.out;
        return;
    }
    // Stops the test here, because the listing of a failed run would say nothing about the
    // entries.
    ASSERT_EQ(outcome.ours.exit_code, 0) << outcome.ours.err;
    auto ours = origin_records(outcome.ours.out, outcome.cwd);
    auto git = origin_records(outcome.git.out, outcome.cwd);
    // Repeats the comparison made by same, but on the lists themselves, so that a failure prints
    // both and not just false.
    if (tree.compare_without_include_entries) {
        ours = without_include_entries(ours);
        git = without_include_entries(git);
    }
    EXPECT_EQ(ours, git);
}

// A row gives a name and files, then if needed a branch and the flag; a row with the flag but no
// branch has to write nullptr in between. The included files mostly set a key of their own under
// [v], so the listing shows which conditions held: in gitdir_conditions, v.d can come only from
// the "gitdir/i" include. The chains of nine, ten and eleven stand around the depth limit of 10
// that both programs name.
const IncludeTree kTrees[] = {
    {"plain",
     {{"top", "[core]\n\tx = 1\n[include]\n\tpath = ${ROOT}/abs.inc\n[include]\n\t"
              "path = sub/rel.inc\n[core]\n\ty = 2\n"},
      {"abs.inc", "[core]\n\tx = abs\n"},
      {"sub/rel.inc", "[v]\n\tz = 3\n[include]\n\tpath = deeper.inc\n"},
      {"sub/deeper.inc", "# only a comment\n[v]\n\tdeep = 1\n"}}},
    {"case_insensitive_sections",
     {{"top", "[Include]\n\tPATH = a.inc\n[INCLUDEIF \"gitdir:${ROOT}/repo/.git\"]\n\t"
              "Path = b.inc\n[include \"x\"]\n\tpath = c.inc\n[includeIf]\n\tpath = c.inc\n"},
      {"a.inc", "[v]\n\ta = 1\n"},
      {"b.inc", "[v]\n\tb = 1\n"},
      {"c.inc", "[v]\n\tc = 1\n"}},
     "main"},
    {"several_paths",
     {{"top",
       "[include]\n\tpath = a.inc\n\tpath = missing.inc\n\tpath = b.inc\n[v]\n\tafter = 1\n"},
      {"a.inc", "[v]\n\tx = a\n\tonly-a = 1\n"},
      {"b.inc", "[v]\n\tx = b\n"}},
     nullptr,
     true},
    {"missing_and_null",
     {{"top", "[include]\n\tpath = nothere.inc\n\tpath = /dev/null\n[v]\n\tx = 1\n"}}},
    {"directory", {{"top", "[include]\n\tpath = adir\n[v]\n\tx = 1\n"}, {"adir/", ""}}},
    {"home", {{"top", "[include]\n\tpath = ~/h.inc\n"}, {"home/h.inc", "[v]\n\th = 1\n"}}},
    {"gitdir_conditions",
     {{"top", "[includeIf \"gitdir:repo/\"]\n\tpath = a.inc\n"
              "[includeIf \"gitdir:${ROOT}/repo/.git\"]\n\tpath = b.inc\n"
              "[includeIf \"gitdir:${ROOT}/other/\"]\n\tpath = c.inc\n"
              "[includeIf \"gitdir/i:REPO/\"]\n\tpath = d.inc\n"
              "[includeIf \"gitdir:REPO/\"]\n\tpath = e.inc\n"
              "[includeIf \"gitdir:./repo/\"]\n\tpath = f.inc\n"
              "[includeIf \"gitdir:${ROOT}/*/.git\"]\n\tpath = g.inc\n"
              "[includeIf \"gitdir:~/../repo/\"]\n\tpath = h.inc\n"
              "[includeIf \"foo:bar\"]\n\tpath = c.inc\n"},
      {"a.inc", "[v]\n\ta = 1\n"},
      {"b.inc", "[v]\n\tb = 1\n"},
      {"c.inc", "[v]\n\tc = 1\n"},
      {"d.inc", "[v]\n\td = 1\n"},
      {"e.inc", "[v]\n\te = 1\n"},
      {"f.inc", "[v]\n\tf = 1\n"},
      {"g.inc", "[v]\n\tg = 1\n"},
      {"h.inc", "[v]\n\th = 1\n"}},
     "main"},
    {"onbranch",
     {{"top", "[includeIf \"onbranch:feature/\"]\n\tpath = a.inc\n"
              "[includeIf \"onbranch:feature/*\"]\n\tpath = b.inc\n"
              "[includeIf \"onbranch:feature/**\"]\n\tpath = c.inc\n"
              "[includeIf \"onbranch:main\"]\n\tpath = d.inc\n"
              "[includeIf \"onbranch:feat*\"]\n\tpath = e.inc\n"
              "[includeIf \"onbranch:feature/a/b\"]\n\tpath = f.inc\n"},
      {"a.inc", "[v]\n\ta = 1\n"},
      {"b.inc", "[v]\n\tb = 1\n"},
      {"c.inc", "[v]\n\tc = 1\n"},
      {"d.inc", "[v]\n\td = 1\n"},
      {"e.inc", "[v]\n\te = 1\n"},
      {"f.inc", "[v]\n\tf = 1\n"}},
     "feature/a/b"},
    {"hasconfig",
     {{"top", "[remote \"origin\"]\n\turl = https://example.com/org/tool.git\n"
              "[includeIf \"hasconfig:remote.*.url:https://example.com/org/**\"]\n\tpath = a.inc\n"
              "[includeIf \"hasconfig:remote.*.url:https://other/**\"]\n\tpath = b.inc\n"
              "[includeIf \"hasconfig:remote.*.url:/srv/**\"]\n\tpath = c.inc\n"
              "[includeIf \"hasconfig:remote.*.pushurl:/srv/**\"]\n\tpath = b.inc\n"
              "[remote \"late\"]\n\turl = /srv/late.git\n"},
      {"a.inc", "[v]\n\ta = 1\n"},
      {"b.inc", "[v]\n\tb = 1\n"},
      {"c.inc", "[v]\n\tc = 1\n"}}},
    {"many_sections_of_one_name", many_sections_files()},
    {"chain_of_nine", chain_files(9)},
    {"chain_of_eleven", chain_files(11)},
    {"cycle", {{"top", "[include]\n\tpath = a.inc\n"}, {"a.inc", "[include]\n\tpath = top\n"}}},
    {"chain_of_ten", chain_files(10)},
    {"hasconfig_remote_included_later",
     {{"top", "[includeIf \"hasconfig:remote.*.url:/srv/**\"]\n\tpath = a.inc\n"
              "[include]\n\tpath = remote.inc\n"},
      {"remote.inc", "[remote \"origin\"]\n\turl = /srv/r.git\n"},
      {"a.inc", "[v]\n\ta = 1\n"}}},
    {"optional_mark",
     {{"top", "[include]\n\tpath = :(optional)a.inc\n"}, {"a.inc", "[v]\n\ta = 1\n"}}},
    {"bare_path_key", {{"top", "[include]\n\tpath\n[v]\n\tx = 1\n"}}},
    {"endless_device", {{"top", "[include]\n\tpath = /dev/zero\n[v]\n\tx = 1\n"}}},
};

INSTANTIATE_TEST_SUITE_P(Trees, GitIncludes, ::testing::ValuesIn(kTrees),
                         [](const ::testing::TestParamInfo<IncludeTree>& param_info) {
                             // The row's name becomes part of the test's name, so it must be
                             // unique and hold just letters, digits and underscores. It is also
                             // the key for find_difference.
                             return std::string(param_info.param.name);
                         });

// Looks up a reading by its exact description. A missing one is recorded as a failure, but a
// reference must still be returned, so the first entry stands in and the list must not be empty.
const KnownDifference& chosen_reading(std::string_view name) {
    for (const KnownDifference& reading : kChosenReadings) {
        if (reading.input == name) {
            return reading;
        }
    }
    ADD_FAILURE() << "no chosen reading " << name;
    return kChosenReadings[0];
}

// Two paths of one section: the later one's value is what both read.
TEST(GitIncludesChosen, SeveralPathsOfOneSectionLetTheLaterWin) {
    const KnownDifference& reading = chosen_reading("several paths in one include section");
    TempDir dir;
    Outcome outcome = load_both({"two_paths",
                                 {{"top", "[include]\n\tpath = a.inc\n\tpath = b.inc\n"},
                                  {"a.inc", "[v]\n\tx = a\n"},
                                  {"b.inc", "[v]\n\tx = b\n"}}},
                                dir);
    ASSERT_EQ(outcome.git.exit_code, 0) << outcome.git.err;
    ASSERT_EQ(outcome.ours.exit_code, 0) << outcome.ours.err;
    // Walks all records and keeps overwriting the value, so the last v.x in the listing remains,
    // as it would for a reader of the configuration. The result is empty if there is none.
    auto last_x = [&](const std::string& listing) {
        std::string value;
        for (const auto& [origin, entry] : origin_records(listing, outcome.cwd)) {
            if (entry.starts_with("v.x\n")) {
                // "v.x\n" is four characters long, so "v.x\nb" leaves "b".
                value = entry.substr(4);
            }
        }
        return value;
    };
    EXPECT_EQ(last_x(outcome.ours.out), "b") << reading.reason;
    // Git may list the include entries in another order, but its last value for v.x must be the
    // same.
    EXPECT_EQ(last_x(outcome.git.out), "b");
}

TEST(GitIncludesDepth, BothNameTheDepthLimit) {
    TempDir dir;
    // Eleven nested includes are one more than the limit. The table above compares this tree by
    // exit status alone; here the reason for the refusal is checked too, so that another error
    // cannot pass for it.
    Outcome outcome = load_both({"chain_of_eleven", chain_files(11)}, dir);
    EXPECT_NE(outcome.git.err.find("exceeded maximum include depth (10)"), std::string::npos)
        << outcome.git.err;
    EXPECT_NE(outcome.ours.err.find("The maximum allowed length 10 of the file include chain "
                                    "built by following nested resolve_includes is exceeded"),
              std::string::npos)
        << outcome.ours.err;
}

} // namespace
} // namespace zev::config::testing
