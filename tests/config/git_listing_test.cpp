// The parser against git: every fixture file, and a few generated large
// ones, must list the same keys and values as `git config --list -z`, or be
// refused by both on the same line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>

#include "known_differences.hpp"
#include "sandbox.hpp"

namespace zev::config::testing {
namespace {

// Runs the config dump program and git on the same file and holds them to one outcome. Fixture
// names feed a parameterized test. Each name goes through list_both, which collects both runs, and
// then through expect_same, unless the listing table says the two must disagree. Two more tests
// build their input in memory, write it into the sandbox and take the same path.
std::vector<std::string> fixture_names() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(ZEV_CONFIG_FIXTURES)) {
        if (entry.is_regular_file()) {
            names.push_back(entry.path().filename().string());
        }
    }
    // Directory iteration has no fixed order, so sorting keeps the order of the test parameters
    // stable between runs.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<int> line_of(const std::string& text, const std::regex& pattern) {
    std::smatch match;
    if (!std::regex_search(text, match, pattern)) {
        return std::nullopt;
    }
    // Reads the first capture group, so a pattern passed here must have one that matches digits.
    return std::stoi(match[1].str());
}

template <std::size_t N>
const KnownDifference* find_difference(const KnownDifference (&table)[N], std::string_view name) {
    for (const KnownDifference& difference : table) {
        if (difference.input == name) {
            return &difference;
        }
    }
    return nullptr;
}

struct Listings {
    RunResult ours;
    RunResult git;
};

Listings list_both(const GitSandbox& sandbox, const std::filesystem::path& file) {
    return Listings{run_program({ZEV_CONFIG_DUMP, file.string()}, sandbox.env()),
                    sandbox.git({"config", "--file", file.string(), "--list", "-z"})};
}

// Output is compared only when git succeeds. When git refuses, our run must fail too, and the line
// numbers cut from both error texts must be equal, or unequal if a line difference is given.
void expect_same(const Listings& listed, const KnownDifference* line_difference = nullptr) {
    if (listed.git.exit_code == 0) {
        EXPECT_EQ(listed.ours.exit_code, 0) << listed.ours.err;
        EXPECT_EQ(listed.ours.out, listed.git.out);
        return;
    }
    EXPECT_NE(listed.ours.exit_code, 0)
        << "git refused: " << listed.git.err << "we listed: " << listed.ours.out;
    auto git_line = line_of(listed.git.err, std::regex("bad config line ([0-9]+)"));
    auto our_line = line_of(listed.ours.err, std::regex("on line ([0-9]+) while"));
    ASSERT_TRUE(git_line.has_value()) << listed.git.err;
    ASSERT_TRUE(our_line.has_value()) << listed.ours.err;
    if (line_difference != nullptr) {
        EXPECT_NE(*our_line, *git_line)
            << "listed as a known difference but names git's line: " << line_difference->reason;
        return;
    }
    EXPECT_EQ(*our_line, *git_line) << listed.ours.err;
}

class GitListing : public ::testing::TestWithParam<std::string> {};

TEST_P(GitListing, SameKeysAndValuesOrSameRefusal) {
    GitSandbox sandbox;
    auto file = std::filesystem::path(ZEV_CONFIG_FIXTURES) / GetParam();
    Listings listed = list_both(sandbox, file);
    if (const KnownDifference* difference = find_difference(kListingDifferences, GetParam())) {
        // Either a different exit code or different output counts as a difference. An entry that
        // has stopped differing fails the test, which keeps the table from going stale.
        bool same =
            listed.ours.exit_code == listed.git.exit_code && listed.ours.out == listed.git.out;
        EXPECT_FALSE(same) << "listed as a known difference but reads as git does: "
                           << difference->reason;
        return;
    }
    expect_same(listed, find_difference(kRefusalLineDifferences, GetParam()));
}

std::string fixture_test_name(const ::testing::TestParamInfo<std::string>& param) {
    std::string name = param.param;
    // Test names may hold only letters, digits and underscores, so "a-b.cfg" becomes "a_b_cfg".
    // Two fixtures that differ only in punctuation would end up with the same name.
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GitListing, ::testing::ValuesIn(fixture_names()),
                         fixture_test_name);

TEST(GitListingGenerated, MegabyteValueAndManySections) {
    GitSandbox sandbox;
    std::string text = "[big]\n\tvalue = ";
    // 65536 pieces of 16 bytes make a value of 1048576 bytes, the last of which is a space before
    // the line end.
    for (int i = 0; i < 65536; ++i) {
        text += "0123456789abcde ";
    }
    text += "\n";
    // Section 3, for example, holds key = 21 followed by a comment, and then a key without any
    // value.
    for (int i = 0; i < 2000; ++i) {
        text += "[s \"" + std::to_string(i) + "\"]\n\tkey = " + std::to_string(i * 7) +
                " ; note\n\tBare\n";
    }
    auto file = sandbox.dir().write("big.cfg", text);
    expect_same(list_both(sandbox, file));
}

TEST(GitListingGenerated, ContinuationsWithMixedLineEnds) {
    GitSandbox sandbox;
    std::string text = "[m]\r\n";
    // Even entries continue after a backslash and CRLF, odd ones after a backslash and LF. Both
    // continue a second time inside the quotes.
    for (int i = 0; i < 200; ++i) {
        text += "\tk" + std::to_string(i) + " = part\\" + (i % 2 == 0 ? "\r\n" : "\n") +
                "  \"quoted\\\n rest\" tail\r\n";
    }
    auto file = sandbox.dir().write("mixed.cfg", text);
    expect_same(list_both(sandbox, file));
}

} // namespace
} // namespace zev::config::testing
