// Which bad settings the opening reports as a configuration that could not
// be loaded, and which as the reader's own error, for a repository made with
// the installed git.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "error/chain.hpp"
#include "git_sandbox.hpp"
#include "repository/thread_safe_repository.hpp"
#include "support.hpp"
#include "support/git_repo.hpp"
#include "support/print_fields.hpp"

namespace zev::repository {
namespace {

using testing::attribute_text;
using testing::top_message;
using namespace zev::testing;

// Where a setting is made: the repository's own "config", the global file,
// or an environment variable.
enum class Place { Repository, Global, Variable };

struct Setting {
    Place place;
    // A configuration key, or the variable's name.
    const char* name;
    const char* value;
};

struct FailureCase {
    const char* name;
    std::vector<Setting> settings;
    bool lenient;
    config_value::Trust trust;
    // Empty when the repository opens.
    const char* top;
    // How many causes the report shows below the top message.
    std::size_t causes = 0;
    // The key the winning reader's error names.
    const char* key = "";
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.name, c.lenient, c.top, c.causes, c.key);
}

// The "key" attribute of the first error in the chain that has one.
std::string named_key(const error::Error& error) {
    error::ChainIter walk(error);
    while (auto item = walk.next()) {
        const auto* message = dynamic_cast<const error::Message*>(&item->error());
        if (message != nullptr && message->attribute("key") != nullptr) {
            return attribute_text(*message, "key");
        }
    }
    return {};
}

class OpeningFailures : public testing::GitSandbox,
                        public ::testing::WithParamInterface<FailureCase> {};

TEST_P(OpeningFailures, ComeBackWrappedOrAsTheReadersError) {
    const FailureCase& c = GetParam();
    std::string worktree = tree_ / "r";
    init_repo_with_commit(worktree, home_);
    for (const Setting& s : c.settings) {
        if (s.place == Place::Variable) {
            guard(s.name, s.value);
            continue;
        }
        std::string file =
            s.place == Place::Repository ? worktree + "/.git/config" : home_ + "/.gitconfig";
        git_ok(tree_.path(), home_, {"config", "--file", file, s.name, s.value});
    }
    OpenOptions options = OpenOptions::for_command_line(c.trust, worktree);
    options.lenient_config = c.lenient;
    auto opened = ThreadSafeRepository::open_from_paths(worktree + "/.git", worktree, options);
    if (std::string_view(c.top).empty()) {
        EXPECT_TRUE(opened) << opened.error().report();
        return;
    }
    ASSERT_FALSE(opened) << "opened";
    EXPECT_EQ(top_message(opened.error()).text(), c.top) << opened.error().report();
    EXPECT_EQ(error::report_entries(opened.error()).size(), c.causes + 1)
        << opened.error().report();
    EXPECT_EQ(named_key(opened.error()), c.key) << opened.error().report();
}

constexpr bool kStrict = false;
constexpr bool kLenient = true;
constexpr auto kFull = config_value::Trust::Full;
constexpr auto kReduced = config_value::Trust::Reduced;
constexpr Place kRepo = Place::Repository;
const char* const kNotLoaded = "Repository configuration could not be loaded";
const char* const kOpens = "";

const FailureCase kCases[] = {
    // The repository's own configuration, read before anything else is
    // assembled: wrapped.
    {"ReflogStrict",
     {{kRepo, "core.logAllRefUpdates", "sometimes"}},
     kStrict,
     kFull,
     kNotLoaded,
     2,
     "\"core.logAllRefUpdates\""},
    {"ReflogLenient", {{kRepo, "core.logAllRefUpdates", "sometimes"}}, kLenient, kFull, kOpens},
    // The settings of the whole configuration: wrapped.
    {"IgnoreCaseStrict",
     {{kRepo, "core.ignoreCase", "maybe"}},
     kStrict,
     kFull,
     kNotLoaded,
     2,
     "\"core.ignoreCase\""},
    {"IgnoreCaseLenient", {{kRepo, "core.ignoreCase", "maybe"}}, kLenient, kFull, kOpens},
    {"SharedRepositoryStrict",
     {{kRepo, "core.sharedRepository", "400"}},
     kStrict,
     kFull,
     kNotLoaded,
     1,
     "\"core.sharedRepository\""},
    // What the stores take from the whole configuration: the reader's error.
    {"ProtectWindowsStrict",
     {{kRepo, "morvanel.core.protectWindows", "maybe"}},
     kStrict,
     kFull,
     "Invalid boolean",
     1,
     "\"morvanel.core.protectWindows\""},
    {"ProtectWindowsLenient",
     {{kRepo, "morvanel.core.protectWindows", "maybe"}},
     kLenient,
     kFull,
     kOpens},
    // Leniency does not make an empty index file path acceptable.
    {"EmptyIndexFileVariable",
     {{Place::Variable, "GIT_INDEX_FILE", ""}},
     kLenient,
     kFull,
     "Invalid configuration value",
     1,
     "\"morvanel.core.indexFile\""},
    {"EmptyIndexFileKey",
     {{kRepo, "morvanel.core.indexFile", ""}},
     kStrict,
     kFull,
     "Invalid configuration value",
     1,
     "\"morvanel.core.indexFile\""},
    {"UseReplaceRefsStrict",
     {{kRepo, "core.useReplaceRefs", "maybe"}},
     kStrict,
     kFull,
     "Invalid boolean",
     1,
     "\"core.useReplaceRefs\""},
    {"UseReplaceRefsLenient", {{kRepo, "core.useReplaceRefs", "maybe"}}, kLenient, kFull, kOpens},
    // Read only under reduced trust, which hides the repository's own
    // sections: set globally.
    {"ReducedTrustAllocLimitStrict",
     {{Place::Global, "morvanel.objects.allocLimitIfReducedTrust", "-1"}},
     kStrict,
     kReduced,
     "Could not parse an unsigned integer",
     1,
     "\"morvanel.objects.allocLimitIfReducedTrust\""},
    {"ReducedTrustAllocLimitLenient",
     {{Place::Global, "morvanel.objects.allocLimitIfReducedTrust", "-1"}},
     kLenient,
     kReduced,
     kOpens},
    {"FullTrustIgnoresTheReducedTrustAllocLimit",
     {{Place::Global, "morvanel.objects.allocLimitIfReducedTrust", "-1"}},
     kStrict,
     kFull,
     kOpens},
    // Several bad settings: the first read wins.
    {"WholeConfigurationBeforeTheStores",
     {{kRepo, "core.useReplaceRefs", "maybe"}, {kRepo, "core.ignoreCase", "maybe"}},
     kStrict,
     kFull,
     kNotLoaded,
     2,
     "\"core.ignoreCase\""},
    {"ProtectWindowsBeforeTheIndexFile",
     {{kRepo, "morvanel.core.protectWindows", "maybe"}, {Place::Variable, "GIT_INDEX_FILE", ""}},
     kStrict,
     kFull,
     "Invalid boolean",
     1,
     "\"morvanel.core.protectWindows\""},
    {"IndexFileBeforeTheReplacements",
     {{kRepo, "core.useReplaceRefs", "maybe"}, {kRepo, "morvanel.core.indexFile", ""}},
     kStrict,
     kFull,
     "Invalid configuration value",
     1,
     "\"morvanel.core.indexFile\""},
};

INSTANTIATE_TEST_SUITE_P(Table, OpeningFailures, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace zev::repository
