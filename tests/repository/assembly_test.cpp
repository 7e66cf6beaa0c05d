/*
 * Checks how one configuration is put together from a repository's file, numbered environment
 * pairs, command-line overrides and single environment variables, and how typed settings are read
 * from such a configuration. The environment is handed in as a lookup over a map, so each test
 * states exactly which variables exist. The assembly tests look at raw values by dotted key, at
 * section counts and at the source recorded on each section, because later sections override
 * earlier ones. The typed tests skip assembly: they parse a short text, call one reader and
 * compare the value or the error, often with leniency both off and on.
 */
#include <gtest/gtest.h>

#include <map>

#include "config/parse/event.hpp"
#include "repository/assemble.hpp"
#include "repository/environment_sections.hpp"
#include "repository/overrides.hpp"
#include "repository/tree.hpp"
#include "repository/typed_settings.hpp"
#include "support.hpp"

namespace zev::repository {
namespace {

using testing::file_from;

// The map is moved into the returned function, which therefore owns its variables and can outlive
// this call. An absent name gives nullopt while a name set to "" gives an empty string, a
// difference that GIT_NO_REPLACE_OBJECTS depends on below.
EnvironmentLookup lookup_in(std::map<std::string, std::string> variables) {
    return [variables = std::move(variables)](const std::string& name) {
        auto it = variables.find(name);
        // The second branch names std::optional<std::string> outright because nullopt and a plain
        // string have no common type for the conditional operator.
        return it == variables.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
}

// Assembly without any file: only the environment's contributions.
config::File assembled(std::map<std::string, std::string> variables,
                       std::vector<std::string> cli = {}, bool repository_variables = true) {
    AssemblyInputs inputs;
    // All four file sources are denied so that configuration files on the machine running the
    // tests cannot alter section counts or values.
    inputs.config_permissions.installation = false;
    inputs.config_permissions.system = false;
    inputs.config_permissions.global_xdg = false;
    inputs.config_permissions.user = false;
    inputs.cli_overrides = std::move(cli);
    inputs.apply_repository_variables = repository_variables;
    inputs.environment = lookup_in(std::move(variables));
    // Both locals end with this function while the returned file lives on, so the file must not
    // refer to either of them.
    std::string buffer;
    std::vector<std::string> paths;
    auto file = assemble_configuration(std::nullopt, buffer, inputs, paths);
    if (!file) {
        // ASSERT_* macros return void and cannot be used in a function that returns a File. The
        // failure is recorded and the calling test goes on with an empty configuration, so further
        // expectations may fail after it.
        ADD_FAILURE() << file.error().report();
        return config::File();
    }
    return std::move(*file);
}

// Groups without any variable set must not leave empty sections behind.
TEST(EnvironmentSections, NothingSetLeavesAnEmptyConfiguration) {
    config::File file = assembled({});
    EXPECT_EQ(file.section_count(), 0u);
}

// Besides the value, the section keeps the name of the variable it came from as a trailing
// comment, which the test reads back by replaying the section's events.
TEST(EnvironmentSections, AVariableBecomesAKeyWithItsOrigin) {
    config::File file = assembled({{"GIT_HTTP_USER_AGENT", "zev/1"}});
    ASSERT_EQ(file.section_count(), 1u);
    EXPECT_EQ(file.raw_value_by_key("http.userAgent"), "zev/1");
    const config::FileSection* section = file.section(file.section_order().front());
    EXPECT_EQ(section->meta().source, config::Source::EnvOverride);
    // Joining the event texts rebuilds the section's body. A comment's text lacks its leading tag
    // character, so the tag is added first. The header is not among the events, which is why the
    // expected text starts with the newline after it.
    std::string line;
    for (const config::parse::Event& event : section->events()) {
        if (event.kind == config::parse::EventKind::Comment) {
            line += std::string(1, event.comment_tag);
        }
        line += event.text(file.backing());
    }
    EXPECT_EQ(line, "\n\tuserAgent = zev/1 # from GIT_HTTP_USER_AGENT\n");
}

// Each pair maps both spellings to one key, and the lower-case one must win: HTTPS_PROXY=upper
// with https_proxy=lower reads as "lower". The order within the map plays no part, as variables
// are asked for by name.
TEST(EnvironmentSections, TheLaterVariableOfAPairWins) {
    config::File file = assembled({{"HTTPS_PROXY", "upper"},
                                   {"https_proxy", "lower"},
                                   {"ALL_PROXY", "A"},
                                   {"all_proxy", "a"},
                                   {"NO_PROXY", "N"},
                                   {"no_proxy", "n"}});
    EXPECT_EQ(file.raw_value_by_key("morvanel.https.proxy"), "lower");
    EXPECT_EQ(file.raw_value_by_key("morvanel.http.allProxy"), "a");
    EXPECT_EQ(file.raw_value_by_key("morvanel.http.noProxy"), "n");
}

// Only the presence of the variable counts. Even "" and "0" turn replacement off, and the typed
// reader then reports no reference base at all.
TEST(EnvironmentSections, NoReplaceObjectsAlwaysMeansFalse) {
    for (std::string value : {"", "0", "yes"}) {
        config::File file = assembled({{"GIT_NO_REPLACE_OBJECTS", value}});
        EXPECT_EQ(file.raw_value_by_key("core.useReplaceRefs"), "false") << value;
        EXPECT_EQ(read_replace_refs(file, false, nullptr).value(), std::nullopt);
    }
}

// These four variables describe one particular repository. The same map is assembled with the flag
// on and then off, and the second run must leave no section at all.
TEST(EnvironmentSections, RepositoryVariablesOnlyWhenAsked) {
    const std::map<std::string, std::string> variables = {{"GIT_WORK_TREE", "/w"},
                                                          {"GIT_SHALLOW_FILE", "s"},
                                                          {"GIT_NAMESPACE", "n"},
                                                          {"GIT_INDEX_FILE", "i"}};
    config::File with = assembled(variables);
    EXPECT_EQ(with.raw_value_by_key("core.worktree"), "/w");
    EXPECT_EQ(with.raw_value_by_key("morvanel.core.shallowFile"), "s");
    EXPECT_EQ(with.raw_value_by_key("morvanel.core.refsNamespace"), "n");
    EXPECT_EQ(with.raw_value_by_key("morvanel.core.indexFile"), "i");
    config::File without = assembled(variables, {}, false);
    EXPECT_EQ(without.section_count(), 0u);
}

TEST(EnvironmentSections, GroupsFollowTheTableOrder) {
    config::File file = assembled({{"GIT_DIFF_IGNORED", "x"},
                                   {"GIT_EXTERNAL_DIFF", "d"},
                                   {"GIT_WORK_TREE", "/w"},
                                   {"GIT_EDITOR", "e"},
                                   {"TERM", "t"},
                                   {"GIT_SSL_NO_VERIFY", "1"},
                                   {"http_proxy", "p"}});
    // core (worktree), morvanel (term), morvanel.http twice (proxy, then
    // sslNoVerify), diff, and the last core group (editor).
    EXPECT_EQ(file.section_count(), 6u);
    // Lookup by key spans sections of the same name: proxy and sslNoVerify sit in two separate
    // morvanel.http sections, yet both are found.
    EXPECT_EQ(file.raw_value_by_key("diff.external"), "d");
    EXPECT_EQ(file.raw_value_by_key("core.editor"), "e");
    EXPECT_EQ(file.raw_value_by_key("morvanel.http.sslNoVerify"), "1");
    EXPECT_EQ(file.raw_value_by_key("morvanel.http.proxy"), "p");
}

// Calls the environment step directly, since `assembled` offers no way to pass permissions.
// Denying the HTTP group drops its variable without an error and leaves TERM in place.
TEST(EnvironmentSections, DeniedGroupsStayOut) {
    config::EnvironmentPermissions denied;
    denied.http_variables = config_value::Permission::Deny;
    auto file = environment_sections(lookup_in({{"GIT_HTTP_USER_AGENT", "x"}, {"TERM", "t"}}),
                                     denied, true);
    // Success and presence are separate here: the first check rules out an error, the second makes
    // sure that a file was returned at all.
    ASSERT_TRUE(file);
    ASSERT_TRUE(*file);
    EXPECT_EQ((*file)->raw_value_by_key("http.userAgent"), std::nullopt);
    EXPECT_EQ((*file)->raw_value_by_key("morvanel.term"), "t");
}

// Covers three forms: blanks around key and value are dropped, a key without "=" reads as boolean
// true, and a key whose middle part contains a dot, a.b.c.d, is found again under the same name.
TEST(Overrides, TrimmedKeysAndValuesWithoutEqualsAreSet) {
    config::File file = assembled({}, {" core.abbrev = 8 ", "core.bare", "a.b.c.d=e"});
    EXPECT_EQ(file.raw_value_by_key("core.abbrev"), "8");
    EXPECT_EQ(file.boolean_by_dotted_key("core.bare").value(), true);
    EXPECT_EQ(file.raw_value_by_key("a.b.c.d"), "e");
    const config::FileSection* first = file.section(file.section_order().front());
    EXPECT_EQ(first->meta().source, config::Source::Cli);
}

// A refused override reports the source it was applied for, so the same mistake reads "Cli" or
// "Api" depending on the argument.
TEST(Overrides, AKeyWithoutSectionIsRefusedUnderTheSourceName) {
    config::File whole;
    std::vector<std::string> overrides = {"abbrev=8"};
    auto applied = apply_overrides(whole, overrides, config::Source::Cli);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().one_line(),
              "Cli configuration overrides at open or init time could not be applied.: abbrev is "
              "not a valid configuration key. Examples are 'core.abbrev' or 'remote.origin.url'");
    // Here the key is empty, and the message prints it as it is, hence the two blanks after the
    // colon in the expected text.
    overrides = {"=x"};
    applied = apply_overrides(whole, overrides, config::Source::Api);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().one_line(),
              "Api configuration overrides at open or init time could not be applied.:  is not a "
              "valid configuration key. Examples are 'core.abbrev' or 'remote.origin.url'");
    // Neither refused call may leave a partly built section in the target.
    EXPECT_EQ(whole.section_count(), 0u);
}

// core.abbrev is set three times, to 7 by the file, 9 by the pair and 10 by the override, and the
// last one counts. core.editor goes from "file" to "env" because sections made from single
// variables are placed after everything else.
TEST(Assembly, PairsOverrideFilesAndEnvironmentSectionsComeLast) {
    config::File repository =
        file_from("[core]\n\tabbrev = 7\n\teditor = file\n", config::Source::Local,
                  config_value::Trust::Full, "/r/.git/config");
    AssemblyInputs inputs;
    inputs.config_permissions.installation = false;
    inputs.config_permissions.system = false;
    inputs.config_permissions.global_xdg = false;
    inputs.config_permissions.user = false;
    inputs.environment = lookup_in({{"GIT_CONFIG_COUNT", "1"},
                                    {"GIT_CONFIG_KEY_0", "core.abbrev"},
                                    {"GIT_CONFIG_VALUE_0", "9"},
                                    {"GIT_EDITOR", "env"}});
    inputs.cli_overrides = {"core.abbrev=10"};
    std::string buffer;
    std::vector<std::string> paths;
    auto file = assemble_configuration(std::move(repository), buffer, inputs, paths);
    ASSERT_TRUE(file) << file.error().report();
    EXPECT_EQ(file->raw_value_by_key("core.abbrev"), "10");
    EXPECT_EQ(file->raw_value_by_key("core.editor"), "env");
    // The combined file keeps the path of the repository's own file, although sections from other
    // sources were added to it.
    EXPECT_EQ(file->meta().path, "/r/.git/config");
    std::vector<config::Source> sources;
    for (config::SectionId id : file->section_order()) {
        sources.push_back(file->section(id)->meta().source);
    }
    // One section per source, in order of rising precedence. Reordering the assembly steps would
    // change this list and with it the winning values above.
    EXPECT_EQ(sources,
              (std::vector<config::Source>{config::Source::Local, config::Source::Env,
                                           config::Source::Cli, config::Source::EnvOverride}));
}

// Pair 0 is complete and pair 1 has a key but no value. The whole assembly fails with the index of
// the gap rather than going on with pair 0 alone.
TEST(Assembly, AMissingValueOfAPairFails) {
    AssemblyInputs inputs;
    inputs.environment = lookup_in({{"GIT_CONFIG_COUNT", "2"},
                                    {"GIT_CONFIG_KEY_0", "a.b"},
                                    {"GIT_CONFIG_VALUE_0", "1"},
                                    {"GIT_CONFIG_KEY_1", "a.c"}});
    std::string buffer;
    std::vector<std::string> paths;
    auto file = assemble_configuration(std::nullopt, buffer, inputs, paths);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().one_line(), "GIT_CONFIG_VALUE_1 was not set");
}

// Typed readers over small configurations.
config::File config_of(std::string text, config_value::Trust trust = config_value::Trust::Full) {
    return file_from(std::move(text), config::Source::Local, trust, "/r/.git/config");
}

// Lets through every fully trusted section, and reduced ones unless their source is Local. Testing
// for Local is enough here because `config_of` builds files of that source only.
config::SectionFilter trusted() {
    return [](const config::file::Metadata& meta) {
        return meta.trust == config_value::Trust::Full || meta.source != config::Source::Local;
    };
}

// The last two arguments are the default and the leniency. An unset key gives the default; "maybe"
// gives the default when lenient and an error when strict.
TEST(TypedSettings, BooleansWithDefaultsAndLeniency) {
    config::File empty = config_of("");
    EXPECT_TRUE(
        boolean_by_key(empty, "core.multiPackIndex", tree::Core::multi_pack_index, true, false)
            .value());
    config::File maybe = config_of("[core]\n\tmultiPackIndex = maybe\n");
    EXPECT_TRUE(
        boolean_by_key(maybe, "core.multiPackIndex", tree::Core::multi_pack_index, true, true)
            .value());
    auto strict =
        boolean_by_key(maybe, "core.multiPackIndex", tree::Core::multi_pack_index, true, false);
    ASSERT_FALSE(strict);
    EXPECT_EQ(testing::top_message(strict.error()).text(), "Invalid boolean");
}

// Words that a reader does not know are errors when strict and count as unset when lenient, as
// "never" shows for the reflog mode.
TEST(TypedSettings, ReflogAbbrevAndDisambiguation) {
    EXPECT_EQ(
        read_log_all_ref_updates(config_of("[core]\nlogAllRefUpdates = ALWAYS\n"), false).value(),
        ReflogMode::Always);
    EXPECT_EQ(
        read_log_all_ref_updates(config_of("[core]\nlogAllRefUpdates = never\n"), true).value(),
        std::nullopt);
    EXPECT_FALSE(read_log_all_ref_updates(config_of("[core]\nlogAllRefUpdates = never\n"), false));
    // "no" means no shortening, so it becomes the full length of the hash, 40 digits for SHA-1.
    // "Auto" is matched without regard to case or surrounding blanks and gives no fixed length.
    EXPECT_EQ(read_abbrev(config_of("[core]\nabbrev = no\n"), hash::HashKind::Sha1).value(), 40u);
    EXPECT_EQ(read_abbrev(config_of("[core]\nabbrev = \" Auto \"\n"), hash::HashKind::Sha1).value(),
              std::nullopt);
    // The upper limit follows the hash kind: 64 fits SHA-256, while 41 is already one digit too
    // many for SHA-1.
    EXPECT_EQ(read_abbrev(config_of("[core]\nabbrev = 64\n"), hash::HashKind::Sha256).value(), 64u);
    EXPECT_FALSE(read_abbrev(config_of("[core]\nabbrev = 41\n"), hash::HashKind::Sha1));
    // The capital letter makes "Commit" an error, unlike the reflog mode above, where "ALWAYS" is
    // accepted.
    EXPECT_FALSE(read_disambiguate(config_of("[core]\ndisambiguate = Commit\n"), false));
    EXPECT_EQ(read_disambiguate(config_of("[core]\ndisambiguate = none\n"), false).value(),
              std::nullopt);
}

// Each component of the name gets its own refs/namespaces/ prefix, so a/b nests b within a. With
// reduced trust the filter hides the section and the setting reads as unset, not as an error.
TEST(TypedSettings, NamespaceThroughTheFilter) {
    const std::string text = "[morvanel \"core\"]\nrefsNamespace = a/b\n";
    EXPECT_EQ(read_refs_namespace(config_of(text), false, trusted()).value(),
              "refs/namespaces/a/refs/namespaces/b/");
    EXPECT_EQ(read_refs_namespace(config_of(text, config_value::Trust::Reduced), false, trusted())
                  .value(),
              std::nullopt);
    // Two dots in a row are not allowed in a Git reference name, so the value is refused although
    // the section is admitted.
    auto bad = read_refs_namespace(config_of("[morvanel \"core\"]\nrefsNamespace = a..b\n"), false,
                                   trusted());
    ASSERT_FALSE(bad);
    EXPECT_EQ(testing::top_message(bad.error()).text(), "Invalid reference namespace");
}

TEST(TypedSettings, MemoryLimits) {
    auto limits =
        read_memory_limits(config_of("[core]\ndeltaBaseCacheLimit = 1g\n"), false, trusted());
    ASSERT_TRUE(limits);
    // The suffix g multiplies by 1024 three times: 1 * 1024 * 1024 * 1024 = 1073741824. The object
    // cache limit is not configured and reads as 0.
    EXPECT_EQ(limits->delta_base_cache_limit, 1073741824u);
    EXPECT_EQ(limits->object_cache_bytes, 0u);
    auto negative =
        read_memory_limits(config_of("[core]\ndeltaBaseCacheLimit = -1\n"), false, trusted());
    ASSERT_FALSE(negative);
    EXPECT_EQ(
        negative.error().one_line(),
        "Could not parse an unsigned integer, environment_override=\"ZEV_PACK_CACHE_MEMORY\", "
        "input=-1, key=\"core.deltaBaseCacheLimit\": number too small to fit in target type");
    EXPECT_EQ(read_memory_limits(config_of("[core]\ndeltaBaseCacheLimit = -1\n"), true, trusted())
                  ->delta_base_cache_limit,
              std::nullopt);
}

// looseCompression goes before compression wherever the two stand in the section, -1 stands for
// level 6, and without either key the level is 1.
TEST(TypedSettings, CompressionLevels) {
    auto level = [](std::string text, bool lenient) {
        return read_compression_levels(config_of(std::move(text)), lenient, trusted());
    };
    EXPECT_EQ(level("[core]\ncompression = -1\n", false).value(), 6u);
    EXPECT_EQ(level("[core]\nlooseCompression = 3\ncompression = 9\n", false).value(), 3u);
    EXPECT_EQ(level("", false).value(), 1u);
    // A valid compression = 2 does not rescue an out-of-range looseCompression when strict. When
    // lenient, the bad value is skipped and the 2 is used.
    EXPECT_FALSE(level("[core]\nlooseCompression = 12\ncompression = 2\n", false));
    EXPECT_EQ(level("[core]\nlooseCompression = 12\ncompression = 2\n", true).value(), 2u);
}

// The later section's 0640 replaces "group" and is read as octal permission bits. A key without a
// value means Group, and a key under the subsection "x" is not seen, which leaves the Umask
// default.
TEST(TypedSettings, SharedRepositoryNewestOccurrenceWins) {
    using Kind = SharedRepositoryMode::Kind;
    EXPECT_EQ(read_shared_repository(
                  config_of("[core]\nsharedRepository = group\n[core]\nsharedRepository = 0640\n"),
                  trusted())
                  .value(),
              (SharedRepositoryMode{Kind::Permissions, 0640}));
    EXPECT_EQ(read_shared_repository(config_of("[core]\nsharedRepository\n"), trusted()).value(),
              SharedRepositoryMode{Kind::Group});
    EXPECT_EQ(read_shared_repository(config_of("[core \"x\"]\nsharedRepository = all\n"), trusted())
                  .value(),
              SharedRepositoryMode{Kind::Umask});
}

// Switching replacement off beats a configured base. Otherwise the base is the configured one, or
// refs/replace/ when there is none.
TEST(TypedSettings, ReplacementReferences) {
    EXPECT_EQ(read_replace_refs(config_of("[core]\nuseReplaceRefs = false\n[morvanel "
                                          "\"objects\"]\nreplaceRefBase = refs/alt/\n"),
                                false, trusted())
                  .value(),
              std::nullopt);
    EXPECT_EQ(read_replace_refs(config_of(""), false, trusted()).value(), "refs/replace/");
    EXPECT_EQ(read_replace_refs(config_of("[morvanel \"objects\"]\nreplaceRefBase = refs/alt/\n"),
                                false, trusted())
                  .value(),
              "refs/alt/");
}

} // namespace
} // namespace zev::repository
