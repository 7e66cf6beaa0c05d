/*
 * Checks how the fsmonitor start timeout and remote permission are read from a configuration, with
 * 60 seconds and false as defaults. A table covers the accepted spellings, and further tests cover
 * the errors. The rest deals with trust: when no filter is passed, sections that come from the
 * repository itself count only with full trust, while a caller's own filter replaces that rule.
 * Sections carry their own source and trust, so files of different origin can be joined and then
 * read in one go.
 */
#include <gtest/gtest.h>

#include "repository/fsmonitor_settings.hpp"
#include "support.hpp"
#include "support/print_fields.hpp"

namespace zev::repository {
namespace {

using config::Source;
using config_value::Trust;
using testing::attribute_text;
using testing::file_from;
using testing::top_message;

// Appends in the given order, so sections of later files override those of earlier ones. The
// result starts from a default file, which means that trust has to be judged by each section's
// metadata.
config::File combined(std::vector<config::File> files) {
    config::File whole;
    for (config::File& file : files) {
        EXPECT_TRUE(whole.append(std::move(file)));
    }
    return whole;
}

// Full trust is the default so that tests about values are not affected by the trust filter.
config::File local(std::string text, Trust trust = Trust::Full) {
    return file_from(std::move(text), Source::Local, trust, "/repo/.git/config");
}

// The error is only touched when the expectation fails, because GoogleTest evaluates the streamed
// message in the failure branch. The test then goes on with default-built settings.
FsmonitorSettings read_ok(const config::File& config,
                          const config::SectionFilter& filter = nullptr) {
    auto read = read_fsmonitor_settings(config, filter);
    EXPECT_TRUE(read) << read.error().report();
    return read.value_or(FsmonitorSettings{});
}

// An unrelated section and a file without any sections must give the same defaults.
TEST(FsmonitorSettings, DefaultsWithoutAnyFsmonitorSection) {
    EXPECT_EQ(read_ok(local("[core]\n\tbare = false\n")),
              (FsmonitorSettings{std::chrono::seconds(60), false}));
    EXPECT_EQ(read_ok(config::File()), (FsmonitorSettings{std::chrono::seconds(60), false}));
}

// One row of the table: the test's name suffix, the configuration text, and both settings expected
// from it.
struct ValueCase {
    const char* name;
    std::string text;
    std::int64_t seconds;
    bool allow_remote;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ValueCase. Without it, failures would show the row as raw bytes.
void PrintTo(const ValueCase& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.name, c.text, c.seconds, c.allow_remote);
}

class FsmonitorValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(FsmonitorValues, ReadAsGitWritesThem) {
    const ValueCase& c = GetParam();
    FsmonitorSettings read = read_ok(local(c.text));
    EXPECT_EQ(read.start_timeout.count(), c.seconds);
    EXPECT_EQ(read.allow_remote, c.allow_remote);
}

// A bare allowRemote is true, but one with "=" and nothing after it is false. A bare startTimeout
// has no number, so the search goes back to an earlier occurrence, giving 7, or ends at the
// default 60. The suffix k multiplies by 1024, so 2k is 2048. The largest row is 2^63 - 1, the
// limit of a signed 64-bit count. Row names become part of the test names and must be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Table, FsmonitorValues,
    ::testing::Values(
        ValueCase{"KeyWithoutEquals", "[fsmonitor]\n\tallowRemote\n", 60, true},
        ValueCase{"Yes", "[fsmonitor]\nallowRemote = yes\n", 60, true},
        ValueCase{"On", "[fsmonitor]\nallowRemote = on\n", 60, true},
        ValueCase{"One", "[fsmonitor]\nallowRemote = 1\n", 60, true},
        ValueCase{"UpperTrue", "[FSMonitor]\nALLOWREMOTE = TRUE\n", 60, true},
        ValueCase{"Empty", "[fsmonitor]\nallowRemote =\n", 60, false},
        ValueCase{"Kibi", "[fsmonitor]\nstartTimeout = 2k\n", 2048, false},
        ValueCase{"Zero", "[fsmonitor]\nstartTimeout = 0\n", 0, false},
        ValueCase{"TimeoutWithoutEqualsDefers",
                  "[fsmonitor]\nstartTimeout = 7\n[fsmonitor]\nstartTimeout\n", 7, false},
        ValueCase{"LoneTimeoutWithoutEquals", "[fsmonitor]\nstartTimeout\n", 60, false},
        ValueCase{"LaterSectionWins",
                  "[fsmonitor]\nstartTimeout = 1\n[fsmonitor]\nstartTimeout = 2\n", 2, false},
        ValueCase{"SubsectionIsNotRead", "[fsmonitor \"x\"]\nstartTimeout = 3\nallowRemote\n", 60,
                  false},
        ValueCase{"Largest", "[fsmonitor]\nstartTimeout = 9223372036854775807\n",
                  9223372036854775807, false}),
    [](const auto& p) { return std::string(p.param.name); });

// Both values are bad, but only the boolean is reported, so allowRemote has to be checked before
// the timeout.
TEST(FsmonitorSettings, InvalidBooleanNamesTheKeyAndHidesTheTimeout) {
    auto read =
        read_fsmonitor_settings(local("[fsmonitor]\nallowRemote = maybe\nstartTimeout = soon\n"));
    ASSERT_FALSE(read);
    const error::Message& top = top_message(read.error());
    EXPECT_EQ(top.text(), "Invalid boolean");
    EXPECT_EQ(attribute_text(top, "key"), "\"fsmonitor.allowRemote\"");
    // No environment variable stands in for this key, so the attribute must be absent altogether.
    EXPECT_EQ(top.attribute("environment_override"), nullptr);
    EXPECT_TRUE(read.error().has_class(error::ErrorClass::validation()));
    EXPECT_EQ(attribute_text(testing::cause_message(read.error()), "input"), "\"maybe\"");
}

// "-1" parses as a number and is refused for its range, so the top message carries it as an
// unquoted input.
TEST(FsmonitorSettings, NegativeTimeoutCarriesTheNumber) {
    auto read = read_fsmonitor_settings(local("[fsmonitor]\nstartTimeout = -1\n"));
    ASSERT_FALSE(read);
    const error::Message& top = top_message(read.error());
    EXPECT_EQ(top.text(), "Could not parse an unsigned integer");
    EXPECT_EQ(attribute_text(top, "key"), "\"fsmonitor.startTimeout\"");
    EXPECT_EQ(attribute_text(top, "input"), "-1");
    EXPECT_EQ(read.error().one_line(),
              "Could not parse an unsigned integer, input=-1, key=\"fsmonitor.startTimeout\": "
              "number too small to fit in target type");
}

// These values never become a number, so the top message has no input and the cause quotes the raw
// text. The second one has valid digits, but 9999999999999 * 2^30 is about 10^22, far beyond 64
// bits.
TEST(FsmonitorSettings, MalformedTimeoutHasTheParserErrorAsCause) {
    for (const char* value : {"soon", "9999999999999g"}) {
        auto read =
            read_fsmonitor_settings(local(std::string("[fsmonitor]\nstartTimeout = ") + value));
        ASSERT_FALSE(read) << value;
        EXPECT_EQ(top_message(read.error()).text(), "Could not parse an unsigned integer");
        EXPECT_EQ(top_message(read.error()).attribute("input"), nullptr);
        EXPECT_EQ(attribute_text(testing::cause_message(read.error()), "input"),
                  std::string("\"") + value + "\"");
    }
}

// Reduced trust makes the repository's values invisible; it does not turn them into errors.
TEST(FsmonitorSettings, ReducedTrustHidesOnlyTheRepositorysOwnSections) {
    config::File user = file_from("[fsmonitor]\nstartTimeout = 5\n", Source::User, Trust::Full,
                                  "/home/u/.gitconfig");
    config::File untrusted =
        combined({local("[fsmonitor]\nstartTimeout = 9\nallowRemote = true\n", Trust::Reduced)});
    EXPECT_EQ(read_ok(untrusted), (FsmonitorSettings{std::chrono::seconds(60), false}));

    config::File with_user =
        combined({std::move(user), local("[fsmonitor]\nstartTimeout = 9\n", Trust::Reduced),
                  file_from("[fsmonitor]\nallowRemote\n", Source::Worktree, Trust::Reduced)});
    // Only the user's section is left: the Local 9 and the Worktree allowRemote are both hidden,
    // which gives 5 and false.
    EXPECT_EQ(read_ok(with_user), (FsmonitorSettings{std::chrono::seconds(5), false}));

    // A caller's filter that admits everything lets the repository speak.
    auto everything = [](const config::file::Metadata&) { return true; };
    // With nothing hidden, Local's 9 beats the user's 5 because it was appended later, and
    // allowRemote comes from the Worktree section.
    EXPECT_EQ(read_ok(with_user, everything), (FsmonitorSettings{std::chrono::seconds(9), true}));
}

// The Env source does not belong to the repository, so its 3 is used despite the reduced trust.
TEST(FsmonitorSettings, EnvironmentPairsCountWhateverTheTrust) {
    config::File whole =
        combined({local("[fsmonitor]\nstartTimeout = 9\n", Trust::Reduced),
                  file_from("[fsmonitor]\n\tstartTimeout = 3\n", Source::Env, Trust::Reduced)});
    EXPECT_EQ(read_ok(whole).start_timeout, std::chrono::seconds(3));
}

// The same "maybe" fails under full trust. Sections must be filtered before their values are
// parsed, or an untrusted repository could make the reading fail.
TEST(FsmonitorSettings, ABadValueInAnUntrustedSectionIsNotSeen) {
    config::File whole = combined({local("[fsmonitor]\nallowRemote = maybe\n", Trust::Reduced)});
    EXPECT_TRUE(read_fsmonitor_settings(whole));
}

struct TrustCase {
    Source source;
    Trust trust;
    bool admitted;
};

// Trust matters for Local and Worktree only, so these appear with both levels. The other sources
// are listed with reduced trust alone, the level that could have shut them out.
TEST(TrustedSectionsOnly, AdmitsAllButUntrustedRepositorySections) {
    const TrustCase cases[] = {
        {Source::Local, Trust::Full, true},
        {Source::Local, Trust::Reduced, false},
        {Source::Worktree, Trust::Reduced, false},
        {Source::Worktree, Trust::Full, true},
        {Source::GitInstallation, Trust::Reduced, true},
        {Source::System, Trust::Reduced, true},
        {Source::Git, Trust::Reduced, true},
        {Source::User, Trust::Reduced, true},
        {Source::Env, Trust::Reduced, true},
        {Source::Cli, Trust::Reduced, true},
        {Source::Api, Trust::Reduced, true},
        {Source::EnvOverride, Trust::Reduced, true},
    };
    for (const TrustCase& c : cases) {
        config::file::Metadata meta{std::nullopt, c.source, 0, c.trust};
        // The streamed source and trust tell which row failed, since the loop gives all rows the
        // same line.
        EXPECT_EQ(trusted_sections_only(meta), c.admitted)
            << config::source_name(c.source) << " " << static_cast<int>(c.trust);
    }
}

} // namespace
} // namespace zev::repository
