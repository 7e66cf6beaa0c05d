// Reference-name verdicts compared with `git check-ref-format` over a
// generated table of names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"
#include "validate/reference.hpp"

namespace zev::validate {
namespace {

using zev::testing::run_git;
using zev::testing::TempDir;

// Combines a sweep over single bytes with hand-picked names for rules that span several bytes. A
// few names occur twice, such as "refs/heads/a/", which the sweep also builds; they are just
// compared again.
std::vector<std::string> generated_names() {
    std::vector<std::string> names;
    // Every byte but NUL, which no argument can carry, inside, at the end and
    // at the start of a name.
    for (int b = 1; b < 256; ++b) {
        const char c = static_cast<char>(b);
        names.push_back(std::string("refs/heads/a") + c + "b");
        names.push_back(std::string("refs/heads/a") + c);
        if (c != '-') { // would be taken for an option
            names.push_back(std::string(1, c) + "x/y");
        }
    }
    // Many entries are near misses of each other, so that a rule that is too wide or too narrow
    // shows up: "x.lock" against "x.locks", "a@{" against "a{b" and "@b", "HEAD" against "HEAD1"
    // and "head".
    for (const char* name : {
             "refs/heads/main",
             "refs/heads/a@{1}",
             "refs/heads/a@{",
             "refs/heads/@",
             "refs/heads/a{b",
             "refs/heads/@b",
             "refs/heads/a..b",
             "refs/heads/a.b",
             "refs/heads/.a",
             "refs/.heads/a",
             "refs/heads/a/.",
             "refs/heads/a.",
             "refs/heads/a/",
             "refs//heads",
             "refs///heads",
             "/refs/heads",
             "refs/heads/x.lock",
             "refs/heads/x.lock/y",
             "refs/heads/x.locks",
             "refs/heads/.lock",
             "x.lock/y",
             ".lock/y",
             "a.lock",
             ".lock",
             "lock",
             "@",
             "@@",
             "a@",
             "@a",
             "HEAD",
             "FETCH_HEAD",
             "HEAD1",
             "head",
             "Head",
             "_",
             "A_B",
             "a",
             "main",
             "refs",
             "refs/heads",
             ".",
             "..",
             "/",
             "a/b/c/d/e/f",
             "a/../b",
             "a/./b",
             "refs/tags/v1.0",
             "refs/tags/v1.0^{}",
             "refs/heads/gr\xc3\xbcn",
             "refs/heads/\xe2\x98\x83",
             "\xc3\x84",
             "@{",
             "a/@{/b",
         }) {
        names.emplace_back(name);
    }
    // Two names probe length instead of content: one component of 4000 bytes, and a path of 201
    // components that is 4 + 200 * 2 = 404 bytes long.
    names.push_back("refs/heads/" + std::string(4000, 'x'));
    std::string deep = "refs";
    for (int i = 0; i < 200; ++i) {
        deep += "/d";
    }
    names.push_back(deep);
    return names;
}

// Returns git's verdict from its exit status. With one_level set, git also accepts names without a
// slash, which corresponds to ReferenceNameMode::Partial.
bool git_accepts(const std::string& cwd, const std::string& name, bool one_level) {
    std::vector<std::string> args = {"check-ref-format"};
    if (one_level) {
        args.emplace_back("--allow-onelevel");
    }
    args.push_back(name);
    int status = run_git(cwd, cwd, args).status;
    // Statuses other than 0 and 1 mean that git gave no verdict. Without this check such a failure
    // would count as a refusal and could agree with validate by accident.
    EXPECT_TRUE(status == 0 || status == 1) << "git check-ref-format " << name;
    return status == 0;
}

// Whole names are valid here without "/" when they are standalone names like
// "HEAD"; `git check-ref-format` refuses every one-level name unless asked.
// The difference is confirmed in tests/ref/git_differences_test.cpp.
bool is_standalone_name(const std::string& name) {
    // The empty name needs its own test, because a search in it also finds no foreign character.
    // "FETCH_HEAD" qualifies; "HEAD1" and names with a slash do not.
    return !name.empty() &&
           name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_") == std::string::npos;
}

// Runs git twice for each name, once per mode. Partial verdicts must match without exception,
// while Complete verdicts may differ for standalone names alone. "main" is thus accepted by both
// sides in Partial mode and refused by both in Complete mode.
TEST(ReferenceNamesAgainstGit, SameVerdictsInBothModes) {
    TempDir tree;
    int compared = 0;
    for (const std::string& name : generated_names()) {
        bool partial = reference::validate(name, ReferenceNameMode::Partial).has_value();
        EXPECT_EQ(partial, git_accepts(tree.path(), name, true))
            << "partial: " << ::testing::PrintToString(name);
        bool complete = reference::validate(name, ReferenceNameMode::Complete).has_value();
        bool git_complete = git_accepts(tree.path(), name, false);
        // Both sides are pinned down here, so a change in git's verdict would be noticed as well
        // as one in validate.
        if (is_standalone_name(name)) {
            EXPECT_TRUE(complete) << name;
            EXPECT_FALSE(git_complete) << name;
        } else {
            EXPECT_EQ(complete, git_complete) << "complete: " << ::testing::PrintToString(name);
        }
        ++compared;
    }
    // The byte sweep alone yields 255 + 255 + 254 = 764 names, so this fails if the generator
    // loses a large part of its output.
    EXPECT_GT(compared, 700);
}

} // namespace
} // namespace zev::validate
