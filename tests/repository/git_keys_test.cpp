// Key checks against the installed git, where git has the same rule: the
// same values pass and fail, except the rows marked as kept differences.
#include <gtest/gtest.h>

#include "repository/core_values.hpp"
#include "repository/tree.hpp"
#include "support/files.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace zev::repository {
namespace {

using zev::testing::run_git;
using zev::testing::TempDir;

// One row of a comparison: the value is given to both sides, and only acceptance or refusal is
// compared, not the parsed result.
struct GitCase {
    const char* name;
    std::string value;
    // Our result differs from git's on purpose (the rule we follow is the
    // documented one); the test then checks the difference stays.
    bool kept_difference = false;
};

// Names the rows in place of gtest's default indexes; gtest needs them unique within an
// instantiation and free of spaces and punctuation.
std::string name_of(const ::testing::TestParamInfo<GitCase>& p) {
    return p.param.name;
}

// Shared by the boolean and integer checks, which differ only in the key they validate and the
// type they ask git for.
class GitTyped : public ::testing::TestWithParam<GitCase> {
  protected:
    // Whether `git config --type=<type>` reads the value.
    bool git_reads(const std::string& type) {
        // The value is written unquoted, so git's file syntax applies to it: surrounding blanks
        // would be trimmed and a # would start a comment. An empty value still gives "k = ", an
        // empty string, which git distinguishes from a bare "k".
        zev::testing::write_file(tree_ / "c.cfg", "[v]\n\tk = " + GetParam().value + "\n");
        return run_git(tree_.path(), tree_.path(),
                       {"config", "--file", tree_ / "c.cfg", "--type=" + type, "v.k"})
                   .status == 0;
    }

    TempDir tree_;
};

class GitBoolean : public GitTyped {};

TEST_P(GitBoolean, SameVerdictAsGit) {
    // core.bare stands for the boolean keys here; has_value() reduces the result to a verdict.
    const bool ours = tree::Core::bare.validate(GetParam().value).has_value();
    // The left side is true when the verdicts differ. An ordinary row therefore fails on a
    // difference, and a marked row fails as soon as the two sides agree.
    EXPECT_EQ(ours != git_reads("bool"), GetParam().kept_difference) << GetParam().value;
}

// Numbers count as booleans, with unit suffixes applied: "1k" is 1024. "10g" is 10737418240, above
// the 32-bit maximum of 2147483647, so git refuses it while our check accepts it.
INSTANTIATE_TEST_SUITE_P(Values, GitBoolean,
                         ::testing::Values(GitCase{"Yes", "yes"}, GitCase{"On", "on"},
                                           GitCase{"TrueUpper", "TRUE"}, GitCase{"One", "1"},
                                           GitCase{"Zero", "0"}, GitCase{"False", "false"},
                                           GitCase{"Empty", ""}, GitCase{"Maybe", "maybe"},
                                           GitCase{"Two", "2"}, GitCase{"MinusOne", "-1"},
                                           GitCase{"Kibi", "1k"}, GitCase{"Word", "x"},
                                           // Git reads booleans as 32-bit integers.
                                           GitCase{"TenGibi", "10g", true}),
                         name_of);

class GitInteger : public GitTyped {};

TEST_P(GitInteger, SameVerdictAsGit) {
    // Any signed integer key would serve, as the rows include a negative number.
    const bool ours = tree::Core::packed_refs_timeout.validate(GetParam().value).has_value();
    EXPECT_EQ(ours != git_reads("int"), GetParam().kept_difference) << GetParam().value;
}

// "1g" is 1073741824 and still fits in 32 bits, so no row here needs the mark that "10g" has among
// the booleans. "1.5" and "5x" both start with digits and go wrong in what follows, where only a
// unit may stand.
INSTANTIATE_TEST_SUITE_P(Values, GitInteger,
                         ::testing::Values(GitCase{"Plain", "10"}, GitCase{"Negative", "-5"},
                                           GitCase{"Kibi", "10k"}, GitCase{"Gibi", "1g"},
                                           GitCase{"Word", "ten"}, GitCase{"Fraction", "1.5"},
                                           GitCase{"Yes", "yes"}, GitCase{"Empty", ""},
                                           GitCase{"BadUnit", "5x"}),
                         name_of);

class GitAbbrev : public ::testing::TestWithParam<GitCase> {};

TEST_P(GitAbbrev, SameVerdictAsGitRevParse) {
    TempDir tree;
    // The commit is needed for HEAD to resolve; without it rev-parse would fail for every value
    // and the verdict would say nothing about core.abbrev.
    zev::testing::init_repo_with_commit(tree.path(), tree.path());
    const bool git =
        run_git(tree.path(), tree.path(),
                {"-c", "core.abbrev=" + GetParam().value, "rev-parse", "--short", "HEAD"})
            .status == 0;
    // 40 is the number of hex digits in a SHA-1 object name, which is the full length an
    // abbreviation can have in this repository.
    const bool ours = parse_abbrev(GetParam().value, 40).has_value();
    EXPECT_EQ(ours != git, GetParam().kept_difference) << GetParam().value;
}

// "3" and "4" lie on either side of git's minimum length, and "40" and "41" on either side of the
// full length. The words cover "auto" in both cases and the boolean spellings, of which the false
// ones turn abbreviation off.
INSTANTIATE_TEST_SUITE_P(
    Values, GitAbbrev,
    ::testing::Values(GitCase{"Three", "3"}, GitCase{"Four", "4"}, GitCase{"Twelve", "12"},
                      GitCase{"Forty", "40"}, GitCase{"FortyOne", "41"}, GitCase{"Auto", "auto"},
                      GitCase{"AutoUpper", "AUTO"}, GitCase{"No", "no"}, GitCase{"Off", "off"},
                      GitCase{"Yes", "yes"}, GitCase{"True", "true"}, GitCase{"Kibi", "1k"},
                      GitCase{"Word", "x"},
                      // Ours reads "0" as a false boolean (full length), trims
                      // blanks around "auto" and refuses the empty value.
                      GitCase{"Zero", "0", true}, GitCase{"SpacedAuto", " auto ", true},
                      GitCase{"Empty", "", true}),
    name_of);

class GitShared : public ::testing::TestWithParam<GitCase> {};

TEST_P(GitShared, SameVerdictAsGitInit) {
    TempDir tree;
    // The target "r" lies in a new temporary directory, so each value meets a fresh init and never
    // a repository that an earlier row set up.
    const bool git = run_git(tree.path(), tree.path(),
                             {"init", "-q", "--shared=" + GetParam().value, tree / "r"})
                         .status == 0;
    const bool ours = parse_shared_repository(GetParam().value).has_value();
    EXPECT_EQ(ours != git, GetParam().kept_difference) << GetParam().value;
}

// No row is marked, so both sides must agree on all of them. Numbers are read as octal modes,
// except that 0, 1 and 2 are old synonyms for umask, group and everybody. A mode must let the
// owner read and write: "640" does, while "400" and "200" each lack one of the two bits.
INSTANTIATE_TEST_SUITE_P(
    Values, GitShared,
    ::testing::Values(GitCase{"Umask", "umask"}, GitCase{"Group", "group"}, GitCase{"All", "all"},
                      GitCase{"World", "world"}, GitCase{"Everybody", "everybody"},
                      GitCase{"Octal", "0660"}, GitCase{"NoZero", "660"}, GitCase{"Plus", "+660"},
                      GitCase{"Spaced", " 660"}, GitCase{"Execute", "777"},
                      GitCase{"GroupRead", "640"}, GitCase{"OwnerReadOnly", "400"},
                      GitCase{"OwnerWriteOnly", "200"}, GitCase{"Three", "3"}, GitCase{"Zero", "0"},
                      GitCase{"One", "1"}, GitCase{"Two", "2"}, GitCase{"True", "true"},
                      GitCase{"False", "false"}, GitCase{"MinusOne", "-1"},
                      GitCase{"Capital", "World"}, GitCase{"Empty", ""}),
    name_of);

class GitFormatVersion : public ::testing::TestWithParam<GitCase> {};

TEST_P(GitFormatVersion, SameVerdictAsGitStatus) {
    TempDir tree;
    zev::testing::init_repo_with_commit(tree.path(), tree.path());
    // Asserted, because a failed write would leave the valid version in place and the verdict
    // below would be about that one. Git matches key names without regard to case, so this
    // replaces the line written by init and adds no second one.
    ASSERT_EQ(run_git(tree.path(), tree.path(),
                      {"config", "--file", tree / ".git/config", "core.repositoryFormatVersion",
                       GetParam().value})
                  .status,
              0);
    // `status` has to open the repository, and that is where git checks the format version.
    const bool git = run_git(tree.path(), tree.path(), {"status", "--short"}).status == 0;
    const bool ours = tree::Core::repository_format_version.validate(GetParam().value).has_value();
    EXPECT_EQ(ours != git, GetParam().kept_difference) << GetParam().value;
}

// Version 1 is the highest git knows, so "2" and "1k", which is 1024, are well-formed numbers that
// are still out of range.
INSTANTIATE_TEST_SUITE_P(Values, GitFormatVersion,
                         ::testing::Values(GitCase{"Zero", "0"}, GitCase{"One", "1"},
                                           GitCase{"Two", "2"}, GitCase{"Word", "one"},
                                           GitCase{"Kibi", "1k"},
                                           // Git takes a negative version as 0.
                                           GitCase{"MinusOne", "-1", true}),
                         name_of);

} // namespace
} // namespace zev::repository
