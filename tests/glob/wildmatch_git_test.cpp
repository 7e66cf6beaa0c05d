// Differential check against the installed git: `git ls-files` matches a
// pathspec against the index with the same glob matcher, in exactly our four
// modes: a plain pathspec without slash sensitivity, ":(glob)" slash-sensitive,
// and ":(icase)" adding case folding to either. Ignore files are not used: they
// rewrite patterns (basename matching, anchoring) before matching.
#include "glob/wildmatch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/run_program.hpp"
#include "support/split_nul.hpp"
#include "support/temp_dir.hpp"

// POSIX leaves this declaration to the program. It stands at global scope because inside the
// namespace it would name a different variable.
extern char** environ;

namespace zev::glob {
namespace {

namespace fs = std::filesystem;

// The environment without any GIT_* variable (pathspec defaults and
// repository selection come from there), and with no configuration file read.
std::vector<std::string> git_environment() {
    std::vector<std::string> env;
    // The array carries no length and ends with a null pointer.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // Each entry has the form NAME=value, so the prefix test looks at the name; a GIT_ inside
        // a value doesn't drop the entry, and PATH or HOME pass through.
        if (!std::string_view(*entry).starts_with("GIT_")) {
            env.emplace_back(*entry);
        }
    }
    // Added after the loop, so the filter can't remove them and no inherited entry of the same
    // name stands before them.
    env.emplace_back("GIT_CONFIG_NOSYSTEM=1");
    env.emplace_back("GIT_CONFIG_GLOBAL=/dev/null");
    return env;
}

zev::testing::RunResult run_git(const std::vector<std::string>& args) {
    // Built once, on the first call, and reused for every git process, so a change to the
    // environment after that isn't seen.
    static const std::vector<std::string> env = git_environment();
    std::vector<std::string> argv{"git"};
    argv.insert(argv.end(), args.begin(), args.end());
    return zev::testing::run_program(argv, env);
}

// File names chosen to tell the patterns below apart; none holds a glob
// special byte, so git's literal-prefix pathspec rule never applies.
const std::vector<std::string> file_names = {"abc",
                                             "ABC",
                                             "Abc.TXT",
                                             "b.txt",
                                             "ab.txt",
                                             "a/b.txt",
                                             "a/x/b.txt",
                                             "a/x/y/b",
                                             "a/xb",
                                             "a/B",
                                             "foo/bar/baz",
                                             "foo/Bar",
                                             "foo/x/bar/y/baz",
                                             "x1",
                                             "x-y",
                                             "x_z",
                                             "x y",
                                             "x\ty",
                                             "0",
                                             "9z",
                                             "-",
                                             "^",
                                             "!",
                                             "~",
                                             ":",
                                             "q",
                                             "Q",
                                             ".hidden",
                                             "a.b.c",
                                             "caf\xc3\xa9",
                                             "CAF\xc3\x89",
                                             "ab/ab/ab",
                                             "abab",
                                             "deep/a/b/c/d/e",
                                             "M",
                                             "m",
                                             "_"};

// Patterns holding at least one glob special byte. Left out on purpose:
// set members and range ends written in capitals under case folding ("[A]",
// "[A-Z]" against lower case), which this matcher folds and git compares
// as written.
const std::vector<std::string> patterns = {"*",
                                           "**",
                                           "*.txt",
                                           "*.TXT",
                                           "**/b.txt",
                                           "*/b.txt",
                                           "*/*/b.txt",
                                           "*/*",
                                           "**/*.txt",
                                           "a/**/b",
                                           "a/**",
                                           "a**b",
                                           "a*b",
                                           "a/**b",
                                           "*b*",
                                           "*B*",
                                           "**b",
                                           "?",
                                           "??",
                                           "???",
                                           "a/?/b.txt",
                                           "a?b*",
                                           "?/*",
                                           "[a-c]*",
                                           "[!a]*",
                                           "[^a]*",
                                           "[!a-z]",
                                           "[[:digit:]]*",
                                           "[[:upper:]]*",
                                           "[[:lower:]]",
                                           "[[:alpha:]]??",
                                           "[[:space:]]*",
                                           "*[[:space:]]*",
                                           "[[:blank:]]",
                                           "x[[:space:]]y",
                                           "[[:punct:]]",
                                           "[[:alnum:]]",
                                           "[[:xdigit:]]*",
                                           "[[:graph:]]",
                                           "[[:print:]]",
                                           "[[:cntrl:]]*",
                                           "x[-_]*",
                                           "x[_-]*",
                                           "[]a]*",
                                           "[!]a]*",
                                           "[a-f]bc",
                                           "[--^]",
                                           "**/x/**",
                                           "foo/**/baz",
                                           "foo/*/baz",
                                           "foo/**/bar/**/baz",
                                           "f*/b*",
                                           "a\\bc",
                                           "\\a*",
                                           "abc\\",
                                           "[",
                                           "[abc",
                                           "[[:bogus:]]*",
                                           "[[:a]",
                                           "*/",
                                           "a/x/**/b",
                                           "**/b",
                                           "*a*b*c*",
                                           "**/**/b",
                                           "caf?",
                                           "caf??",
                                           "caf*",
                                           "?AF*",
                                           "*\\.txt",
                                           "a/**\\/b",
                                           "[![:alpha:]]",
                                           "[a-c-e]*",
                                           "*x*",
                                           "*X*",
                                           "[m]",
                                           "[q-q]"};

// Turns a mode into the pathspec prefix that makes git match the same way, so a*b with both flags
// becomes :(glob,icase)a*b.
std::string pathspec(const std::string& pattern, WildmatchMode mode) {
    bool slash = has_flag(mode, WildmatchMode::SlashSensitive);
    bool fold = has_flag(mode, WildmatchMode::CaseFold);
    // The combined case is tested first, since either single test below would also be true and
    // would lose the other flag.
    if (slash && fold) {
        return ":(glob,icase)" + pattern;
    }
    if (slash) {
        return ":(glob)" + pattern;
    }
    if (fold) {
        return ":(icase)" + pattern;
    }
    // With no prefix git takes the pattern as it stands. A pattern starting with a colon would be
    // read as a prefix of its own, so none in the list does.
    return pattern;
}

// Sorting both sides makes the comparison independent of git's listing order, and keeping a vector
// rather than a set lets a duplicate show up as a difference.
std::vector<std::string> sorted_names(const std::string& out) {
    std::vector<std::string> names = zev::testing::split_nul(out);
    std::sort(names.begin(), names.end());
    return names;
}

// Builds one repository for the whole suite, because creating and filling it takes three git runs
// and the test only reads it. The setup first proves that git lists exactly file_names; without
// that, a name missing from the index would look like a matcher difference later.
class WildmatchAgainstGit : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        repo_ = new zev::testing::TempDir();
        ASSERT_EQ(run_git({"init", "-q", repo_->path()}).exit_code, 0);
        for (const auto& name : file_names) {
            fs::path file = *repo_ / name;
            // For a top-level name the parent is the repository itself, and creating a directory
            // that exists is no error. No name in the list may also be a directory of another one:
            // a file called a would block a/b.txt.
            fs::create_directories(file.parent_path());
            // The temporary stream closes at the end of the statement, so the content is written
            // out before git add reads it. The content plays no part in matching.
            std::ofstream(file) << name << '\n';
        }
        ASSERT_EQ(run_git({"-C", repo_->path(), "add", "-A"}).exit_code, 0);
        // -z ends each name with a NUL and turns off git's quoting, which would otherwise rewrite
        // the names with a tab or with bytes beyond ASCII.
        zev::testing::RunResult listed = run_git({"-C", repo_->path(), "ls-files", "-z"});
        ASSERT_EQ(listed.exit_code, 0);
        std::vector<std::string> expected = file_names;
        std::sort(expected.begin(), expected.end());
        // On a file system that ignores case, abc and ABC would be one file, and q and Q as well,
        // so the setup would fail here.
        ASSERT_EQ(sorted_names(listed.out), expected);
    }
    static void TearDownTestSuite() {
        delete repo_;
        // Cleared so that a repeated run starts again from null.
        repo_ = nullptr;
    }

    static zev::testing::TempDir* repo_;
};

zev::testing::TempDir* WildmatchAgainstGit::repo_ = nullptr;

// Each pair of pattern and mode starts one git process, so a new pattern costs four. For a*b
// without flags the expected selection is a/x/y/b, a/xb, ab/ab/ab and abab; slash sensitivity
// leaves just abab, case folding adds a/B to the four, and both flags together leave abab again.
TEST_F(WildmatchAgainstGit, SelectsTheSameFilesInEveryMode) {
    const WildmatchMode modes[] = {WildmatchMode::None, WildmatchMode::SlashSensitive,
                                   WildmatchMode::CaseFold,
                                   WildmatchMode::SlashSensitive | WildmatchMode::CaseFold};
    for (const auto& pattern : patterns) {
        for (auto mode : modes) {
            std::string spec = pathspec(pattern, mode);
            // The -- ends the options, so the spec can't be taken for one.
            zev::testing::RunResult listed =
                run_git({"-C", repo_->path(), "ls-files", "-z", "--", spec});
            // ls-files exits with 0 even when nothing matches, so another code means that git
            // itself failed and there is no list to compare.
            ASSERT_EQ(listed.exit_code, 0) << spec;
            std::vector<std::string> ours;
            for (const auto& name : file_names) {
                // Git shows only whether a name is selected, so NoMatch, both aborts and
                // DepthLimit all count as not selected. A malformed pattern such as [abc is thus
                // expected to give an empty list on both sides.
                if (wildmatch(pattern, name, mode) == WildmatchResult::Match) {
                    ours.push_back(name);
                }
            }
            std::sort(ours.begin(), ours.end());
            // EXPECT rather than ASSERT, so one run reports every pattern and mode that differ.
            EXPECT_EQ(ours, sorted_names(listed.out)) << "pathspec " << spec;
        }
    }
}

} // namespace
} // namespace zev::glob
