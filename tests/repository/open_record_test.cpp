// What the opening leaves in the reference store and in the record it
// returns, for repositories made with the installed git and settings from
// each configuration source.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "git_sandbox.hpp"
#include "repository/thread_safe_repository.hpp"
#include "support.hpp"
#include "support/files.hpp"
#include "support/git_repo.hpp"
#include "support/print_fields.hpp"
#include "support/scoped_env.hpp"

namespace zev::config_value {

// GoogleTest prints these in the table's failure messages.
void PrintTo(ReflogMode mode, std::ostream* os) {
    // The mode's numeric value is the index, so the names must stay in the order of the
    // enumerators. `at` throws for a value past the end instead of reading beyond the array.
    constexpr std::array<const char*, 3> kNames = {"Always", "Enabled", "Disabled"};
    *os << kNames.at(static_cast<std::size_t>(mode));
}

// Permissions are printed in octal, as they are written in the configuration: 0640 comes out as
// "Permissions 640". The stream is put back to decimal so that later numbers print normally. As
// above, the names follow the order of the enumerators.
void PrintTo(const SharedRepositoryMode& mode, std::ostream* os) {
    constexpr std::array<const char*, 4> kNames = {"Umask", "Group", "Everybody", "Permissions"};
    *os << kNames.at(static_cast<std::size_t>(mode.kind)) << " " << std::oct << mode.permissions
        << std::dec;
}

} // namespace zev::config_value

namespace zev::repository {
namespace {

using testing::attribute_text;
using testing::cause_message;
using testing::top_message;
using namespace zev::testing;
using Kind = SharedRepositoryMode::Kind;

// Besides the layout, this decides the reflog mode when the configuration yields none: Enabled
// with a worktree, Disabled for a bare repository.
enum class Shape { Worktree, Bare };

// Where a `core` key is set: the global file, the repository's "config",
// its "config.worktree", or a GIT_CONFIG_COUNT pair.
enum class Place { Global, Repository, WorktreeFile, Pair };

// `name` is the part after "core."; `apply` supplies the section header for files and the prefix
// for pairs.
struct Setting {
    Place place;
    const char* name;
    const char* value;
};

// One row describes the settings to make, how to open, and what must come out. `store_reflog` also
// says whether the opening succeeds at all: a row that leaves it empty is checked as a failure,
// and its other expected modes are not looked at.
struct RecordCase {
    const char* name;
    Shape shape;
    std::vector<Setting> settings;
    bool lenient = true;
    config_value::Trust trust = config_value::Trust::Full;
    // What the reference store holds; none when the opening must fail.
    std::optional<ReflogMode> store_reflog;
    // What the configuration cache keeps of `core.logAllRefUpdates`.
    std::optional<ReflogMode> cache_reflog = std::nullopt;
    // Compared with both the reference store and the configuration cache, which must agree. The
    // default stands for a repository that sets nothing or whose setting is not taken.
    SharedRepositoryMode shared = {};
    // A failure's cause below "Repository configuration could not be
    // loaded", and the key it names.
    const char* cause = "";
    // Holds the quotation marks too, since the attribute's text is compared whole. It stays empty
    // for an error that names no key.
    const char* cause_key = "";
};

// Printing the modes relies on the two printers above.
void PrintTo(const RecordCase& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.name, c.lenient, c.store_reflog, c.cache_reflog, c.shared,
                                  c.cause);
}

// The helpers build on each other: `make_repository` fills in the paths, `apply` edits the files
// found there, and `open` reads the result. The test must call them in this order.
class OpenedRecord : public testing::GitSandbox, public ::testing::WithParamInterface<RecordCase> {
  protected:
    std::string git_dir_;
    // Stays empty for a bare repository and is passed to the opening that way, which is how the
    // opening learns that there is no worktree.
    std::optional<std::string> worktree_;

    void make_repository(Shape shape) {
        // The bare branch returns before the unset below, since git does not write that key for a
        // bare repository.
        if (shape == Shape::Bare) {
            git_dir_ = tree_ / "b.git";
            git_ok(tree_.path(), home_, {"init", "-q", "--bare", git_dir_});
            return;
        }
        worktree_ = tree_ / "r";
        init_repo_with_commit(*worktree_, home_);
        git_dir_ = *worktree_ + "/.git";
        // git sets it in every new repository with a worktree.
        git_ok(*worktree_, home_, {"config", "--unset", "core.logAllRefUpdates"});
    }

    // Written as text: git itself refuses to run on some of these values.
    void apply(const std::vector<Setting>& settings) {
        std::string global;
        // Starts from what git wrote, so the format version and the other settings survive and the
        // row's lines come after them. The other two texts start empty and replace their files.
        std::string repository = read_file(git_dir_ + "/config");
        std::string worktree_file;
        int pairs = 0;
        for (const Setting& s : settings) {
            // Each setting brings its own section header, so it lands in "core" whichever section
            // the text ended with. For logAllRefUpdates set to false the result is "[core]", then
            // a tab and "logAllRefUpdates = false". Repeating a section is allowed, and for a key
            // with one value the last one wins.
            std::string line = std::string("[core]\n\t") + s.name + " = " + s.value + "\n";
            switch (s.place) {
            case Place::Global:
                global += line;
                break;
            case Place::Repository:
                repository += line;
                break;
            case Place::WorktreeFile:
                worktree_file += line;
                break;
            case Place::Pair:
                // Pairs are numbered from 0 without gaps, separately from the other settings in
                // the row. In the abbreviation case logAllRefUpdates becomes pair 0 and abbrev
                // pair 1, and the count is 2.
                guard("GIT_CONFIG_KEY_" + std::to_string(pairs),
                      (std::string("core.") + s.name).c_str());
                guard("GIT_CONFIG_VALUE_" + std::to_string(pairs), s.value);
                ++pairs;
                break;
            }
        }
        // Git reads "config.worktree" only with this extension on, so without the line the setting
        // would have no effect. It has to be added before "config" is written below.
        if (!worktree_file.empty()) {
            repository += "[extensions]\n\tworktreeConfig = true\n";
            write_file(git_dir_ + "/config.worktree", worktree_file);
        }
        write_file(git_dir_ + "/config", repository);
        // Written even when no global setting was given, so the file then becomes empty and
        // nothing it held before can influence the result.
        write_file(home_ + "/.gitconfig", global);
        if (pairs > 0) {
            // Set last, when the number is known. Without the count the numbered variables are not
            // read.
            guard("GIT_CONFIG_COUNT", std::to_string(pairs).c_str());
        }
    }

    // Starts from the command line's options and replaces only the leniency, so a row differs from
    // an ordinary opening in nothing but its trust and leniency.
    Result<ThreadSafeRepository> open(bool lenient, config_value::Trust trust) {
        OpenOptions options = OpenOptions::for_command_line(trust, tree_.path());
        options.lenient_config = lenient;
        return ThreadSafeRepository::open_from_paths(git_dir_, worktree_, std::move(options));
    }
};

// Each mode is checked in two places, the reference store and the configuration cache. The reflog
// mode may differ between them: the cache keeps what was configured, while the store holds the
// mode settled after the default was applied.
TEST_P(OpenedRecord, StoresTheSettledModes) {
    const RecordCase& c = GetParam();
    make_repository(c.shape);
    apply(c.settings);
    auto opened = open(c.lenient, c.trust);
    // An empty expected mode means failure. The wrapping message is the same for these rows, so
    // the cause below it tells them apart.
    if (!c.store_reflog) {
        ASSERT_FALSE(opened) << "opened";
        EXPECT_EQ(top_message(opened.error()).text(),
                  "Repository configuration could not be loaded");
        const error::Message& cause = cause_message(opened.error());
        // Only the beginning is compared, as long as the expected text, so the message may go on
        // after it. The key on the next check must match exactly.
        EXPECT_EQ(cause.text().substr(0, std::string_view(c.cause).size()), c.cause)
            << opened.error().report();
        EXPECT_EQ(attribute_text(cause, "key"), c.cause_key);
        return;
    }
    ASSERT_TRUE(opened) << opened.error().report();
    // Stops the test here, because the checks below go through this pointer.
    ASSERT_TRUE(opened->refs);
    EXPECT_EQ(opened->worktree.has_value(), c.shape == Shape::Worktree);
    EXPECT_EQ(opened->refs->reflog_mode(), *c.store_reflog);
    // Both sides are optional. Empty means that no usable value was configured, even though the
    // store has a mode.
    EXPECT_EQ(opened->config.reflog, c.cache_reflog);
    EXPECT_EQ(opened->refs->shared_repository_mode(), c.shared);
    EXPECT_EQ(opened->config.shared_repository, c.shared);
}

constexpr auto kFull = config_value::Trust::Full;
constexpr auto kReduced = config_value::Trust::Reduced;
constexpr bool kStrict = false;
constexpr bool kLenient = true;
const char* const kReflogKey = "\"core.logAllRefUpdates\"";
const char* const kBadValue = "Invalid configuration value";
constexpr auto kAlways = ReflogMode::Always;
constexpr auto kEnabled = ReflogMode::Enabled;
constexpr auto kDisabled = ReflogMode::Disabled;
// Makes a failing row readable in the table; the test recognises it by the empty optional.
constexpr std::optional<ReflogMode> kFails = std::nullopt;

// In WorktreeBadPairLenient the repository says "always" and the pair over it "sometimes". The bad
// pair is dropped, but the value beneath it is not taken up: the cache stays empty and the store
// gets the worktree's default, Enabled. BareBadPairLenient has the same settings and ends at
// Disabled. With the bad value in the repository and a good pair above it, leniency gives the
// pair's value in both places. Rows that stop early leave the remaining expectations at their
// defaults.
const RecordCase kCases[] = {
    // Unset: the worktree decides.
    {"WorktreeUnset", Shape::Worktree, {}, kStrict, kFull, kEnabled},
    {"BareUnset", Shape::Bare, {}, kStrict, kFull, kDisabled},
    // Each source, each value.
    {"WorktreeRepositoryFalse",
     Shape::Worktree,
     {{Place::Repository, "logAllRefUpdates", "false"}},
     kStrict,
     kFull,
     kDisabled,
     kDisabled},
    {"BareRepositoryTrue",
     Shape::Bare,
     {{Place::Repository, "logAllRefUpdates", "true"}},
     kStrict,
     kFull,
     kEnabled,
     kEnabled},
    {"BareRepositoryAlwaysInCapitals",
     Shape::Bare,
     {{Place::Repository, "logAllRefUpdates", "ALWAYS"}},
     kStrict,
     kFull,
     kAlways,
     kAlways},
    {"WorktreeWorktreeFileAlways",
     Shape::Worktree,
     {{Place::WorktreeFile, "logAllRefUpdates", "always"}},
     kStrict,
     kFull,
     kAlways,
     kAlways},
    {"BareGlobalTrue",
     Shape::Bare,
     {{Place::Global, "logAllRefUpdates", "true"}},
     kStrict,
     kFull,
     kEnabled,
     kEnabled},
    {"WorktreePairFalse",
     Shape::Worktree,
     {{Place::Pair, "logAllRefUpdates", "false"}},
     kStrict,
     kFull,
     kDisabled,
     kDisabled},
    // A bad value in the repository's own files is read before a pair can
    // override it: strict fails, lenient takes the pair's value.
    {"WorktreeBadRepositoryUnderAPairStrict",
     Shape::Worktree,
     {{Place::Repository, "logAllRefUpdates", "sometimes"},
      {Place::Pair, "logAllRefUpdates", "true"}},
     kStrict,
     kFull,
     kFails,
     std::nullopt,
     {},
     kBadValue,
     kReflogKey},
    {"BareBadRepositoryUnderAPairLenient",
     Shape::Bare,
     {{Place::Repository, "logAllRefUpdates", "sometimes"},
      {Place::Pair, "logAllRefUpdates", "true"}},
     kLenient,
     kFull,
     kEnabled,
     kEnabled},
    {"WorktreeBadRepositoryAloneLenient",
     Shape::Worktree,
     {{Place::Repository, "logAllRefUpdates", "sometimes"}},
     kLenient,
     kFull,
     kEnabled},
    // A bad pair over a good repository value: only the whole configuration
    // sees it.
    {"WorktreeBadPairStrict",
     Shape::Worktree,
     {{Place::Repository, "logAllRefUpdates", "always"},
      {Place::Pair, "logAllRefUpdates", "sometimes"}},
     kStrict,
     kFull,
     kFails,
     std::nullopt,
     {},
     kBadValue,
     kReflogKey},
    {"WorktreeBadPairLenient",
     Shape::Worktree,
     {{Place::Repository, "logAllRefUpdates", "always"},
      {Place::Pair, "logAllRefUpdates", "sometimes"}},
     kLenient,
     kFull,
     kEnabled},
    {"BareBadPairLenient",
     Shape::Bare,
     {{Place::Repository, "logAllRefUpdates", "always"},
      {Place::Pair, "logAllRefUpdates", "sometimes"}},
     kLenient,
     kFull,
     kDisabled},
    // Overridden bad values that neither read takes.
    {"WorktreeBadGlobalUnderTheRepositoryStrict",
     Shape::Worktree,
     {{Place::Global, "logAllRefUpdates", "sometimes"},
      {Place::Repository, "logAllRefUpdates", "false"}},
     kStrict,
     kFull,
     kDisabled,
     kDisabled},
    {"BareBadRepositoryUnderTheWorktreeFileStrict",
     Shape::Bare,
     {{Place::Repository, "logAllRefUpdates", "sometimes"},
      {Place::WorktreeFile, "logAllRefUpdates", "always"}},
     kStrict,
     kFull,
     kAlways,
     kAlways},
    // The whole configuration's readers run in their order: the
    // abbreviation before the reflog mode.
    {"BadAbbreviationIsReportedFirst",
     Shape::Worktree,
     {{Place::Pair, "logAllRefUpdates", "sometimes"}, {Place::Pair, "abbrev", "3"}},
     kStrict,
     kFull,
     kFails,
     std::nullopt,
     {},
     "Invalid value for 'core.abbrev' = '3'. It must be between 4 and 40",
     ""},
    // Shared-repository mode from each source.
    {"BareRepositoryGroup",
     Shape::Bare,
     {{Place::Repository, "sharedRepository", "group"}},
     kStrict,
     kFull,
     kDisabled,
     std::nullopt,
     {Kind::Group}},
    {"WorktreeGlobalOctal",
     Shape::Worktree,
     {{Place::Global, "sharedRepository", "0640"}},
     kStrict,
     kFull,
     kEnabled,
     std::nullopt,
     {Kind::Permissions, 0640}},
    {"WorktreePairOverRepository",
     Shape::Worktree,
     {{Place::Repository, "sharedRepository", "group"}, {Place::Pair, "sharedRepository", "all"}},
     kStrict,
     kFull,
     kEnabled,
     std::nullopt,
     {Kind::Everybody}},
    {"BareBadSharedLenient",
     Shape::Bare,
     {{Place::Repository, "sharedRepository", "400"}},
     kLenient,
     kFull,
     kDisabled},
    {"BareBadSharedStrict",
     Shape::Bare,
     {{Place::Repository, "sharedRepository", "400"}},
     kStrict,
     kFull,
     kFails,
     std::nullopt,
     {},
     kBadValue,
     "\"core.sharedRepository\""},
    // Under reduced trust the repository's own sections still set the
    // reflog mode, but no longer the shared-repository mode.
    {"WorktreeReducedTrust",
     Shape::Worktree,
     {{Place::Repository, "logAllRefUpdates", "false"},
      {Place::Repository, "sharedRepository", "group"}},
     kStrict,
     kReduced,
     kDisabled,
     kDisabled},
    {"BareReducedTrustGlobalShared",
     Shape::Bare,
     {{Place::Global, "sharedRepository", "group"}, {Place::Repository, "sharedRepository", "all"}},
     kStrict,
     kReduced,
     kDisabled,
     std::nullopt,
     {Kind::Group}},
};

// The row's name becomes the end of the test's name, as in
// Table/OpenedRecord.StoresTheSettledModes/WorktreeUnset, so it must be unique in the table and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, OpenedRecord, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

// For parts of the record that do not depend on a table of settings. Each test gets a new sandbox,
// so the fixed name "r" is free.
class OpenedRecordFields : public testing::GitSandbox {
  protected:
    std::string repo() {
        std::string path = tree_ / "r";
        init_repo_with_commit(path, home_);
        return path;
    }
};

// The cells are shared slots in the record. They must exist from the start, because a copy takes
// over the pointers: a cell created later in one copy would be unknown to the others.
TEST_F(OpenedRecordFields, CellsAreCreatedEmptyAndSharedByCopies) {
    std::string main = repo();
    auto opened = ThreadSafeRepository::discover(main, {}, false);
    ASSERT_TRUE(opened) << opened.error().report();
    const auto& cells = opened->shared_cells;
    // The pointer is asserted first because `load` goes through it. A null from `load` means that
    // the cell exists but holds nothing yet.
    for (const auto& cell : cells) {
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->load(), nullptr);
    }
    // Compares the three pointers pairwise. If two were the same, a value stored in one cell would
    // show up in the other.
    EXPECT_NE(cells[0], cells[1]);
    EXPECT_NE(cells[1], cells[2]);
    EXPECT_NE(cells[0], cells[2]);
    ThreadSafeRepository copy = *opened;
    // Compares pointers and not contents. All contents are still null here, so comparing those
    // would prove nothing about sharing.
    EXPECT_EQ(copy.shared_cells, cells);
}

// Opens the same repository twice, first with the command line's defaults and then with switches
// that differ from them, to tell values passed through from values the opening sets itself.
TEST_F(OpenedRecordFields, SwitchesReachTheCacheAndTwoAreCleared) {
    std::string main = repo();
    auto command_line = ThreadSafeRepository::discover(main, {}, false);
    ASSERT_TRUE(command_line) << command_line.error().report();
    // The defaults also serve as the contrast for the second opening, which changes the first two
    // switches.
    EXPECT_EQ(command_line->config.cache_switches, (std::array<bool, 3>{false, true, true}));
    EXPECT_EQ(command_line->options.cleared_switches, (std::array<bool, 2>{false, false}));

    OpenOptions options = OpenOptions::for_command_line(config_value::Trust::Full, main);
    options.cache_switches = {true, false, true};
    // Both are turned on because they are off by default: only then does finding them off
    // afterwards show that the opening cleared them.
    options.cleared_switches = {true, true};
    // The options are moved into the call, so the checks below spell out the expected values
    // instead of reading them back from `options`.
    auto opened = ThreadSafeRepository::open_from_paths(main + "/.git", main, std::move(options));
    ASSERT_TRUE(opened) << opened.error().report();
    EXPECT_EQ(opened->config.cache_switches, (std::array<bool, 3>{true, false, true}));
    // The switches must survive in the returned options as well as in the cache, in contrast to
    // the two cleared ones.
    EXPECT_EQ(opened->options.cache_switches, (std::array<bool, 3>{true, false, true}));
    EXPECT_EQ(opened->options.cleared_switches, (std::array<bool, 2>{false, false}));
}

} // namespace
} // namespace zev::repository
