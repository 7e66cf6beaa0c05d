#include <gtest/gtest.h>

#include "error/exn.hpp"
#include "repository/core_values.hpp"
#include "repository/key_error.hpp"
#include "repository/reference_values.hpp"
#include "repository/tree.hpp"
#include "support.hpp"

namespace zev::repository {
namespace {

namespace t = tree;

// A value checked against a key: passes when `report` is empty, else fails
// with exactly that one-line report (messages, attributes, causes).
struct CheckCase {
    const char* name;
    const Key* key;
    std::string value;
    std::string report;
};

class KeyValidation : public ::testing::TestWithParam<CheckCase> {};

TEST_P(KeyValidation, PassesOrReportsExactly) {
    const CheckCase& c = GetParam();
    auto checked = c.key->validate(c.value);
    auto assignment = c.key->validated_assignment(c.value);
    if (c.report.empty()) {
        EXPECT_TRUE(checked) << checked.error().one_line();
        EXPECT_EQ(assignment.value(), c.key->logical_name() + "=" + c.value);
        return;
    }
    ASSERT_FALSE(checked);
    EXPECT_FALSE(assignment);
    EXPECT_EQ(checked.error().one_line(), c.report);
    EXPECT_TRUE(checked.error().has_class(error::ErrorClass::validation()) ||
                checked.error().has_class(error::ErrorClass::unsupported()));
}

std::string case_name(const ::testing::TestParamInfo<CheckCase>& p) {
    return p.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Core, KeyValidation,
    ::testing::Values(
        CheckCase{"EncodingsList", &t::Core::check_round_trip_encoding, "UTF-16, SHIFT-JIS", ""},
        CheckCase{"EncodingsNotUtf8", &t::Core::check_round_trip_encoding, "\xff\xfe", ""},
        CheckCase{"EolLf", &t::Core::eol, "lf", ""},
        CheckCase{"EolNative", &t::Core::eol, "native", ""},
        CheckCase{"EolUpper", &t::Core::eol, "CRLF",
                  "Invalid configuration value, key=\"core.eol\": Invalid configuration value, "
                  "input=\"CRLF\", key=\"core.eol\""},
        CheckCase{"EolLeadingSpace", &t::Core::eol, " lf",
                  "Invalid configuration value, key=\"core.eol\": Invalid configuration value, "
                  "input=\" lf\", key=\"core.eol\""},
        CheckCase{"AutocrlfInput", &t::Core::autocrlf, "input", ""},
        CheckCase{"AutocrlfEmpty", &t::Core::autocrlf, "", ""},
        CheckCase{"AutocrlfOne", &t::Core::autocrlf, "1", ""},
        CheckCase{"AutocrlfCapital", &t::Core::autocrlf, "Input",
                  "Invalid configuration value, key=\"core.autocrlf\": Invalid configuration "
                  "value, key=\"core.autocrlf\": Booleans need to be 'no', 'off', 'false', '' or "
                  "'yes', 'on', 'true' or any number, input=\"Input\""},
        CheckCase{"SafecrlfWarn", &t::Core::safecrlf, "warn", ""},
        CheckCase{"SafecrlfCapital", &t::Core::safecrlf, "Warn",
                  "Invalid configuration value, key=\"core.safecrlf\": Invalid configuration "
                  "value, key=\"core.safecrlf\": Booleans need to be 'no', 'off', 'false', '' or "
                  "'yes', 'on', 'true' or any number, input=\"Warn\""},
        CheckCase{"SharedOctal", &t::Core::shared_repository, "0660", ""},
        CheckCase{"SharedWord", &t::Core::shared_repository, "everybody", ""},
        CheckCase{"SharedNoOwnerWrite", &t::Core::shared_repository, "400",
                  "Invalid configuration value, key=\"core.sharedRepository\": Invalid "
                  "configuration value, input=\"400\", key=\"core.sharedRepository\""},
        CheckCase{"SharedCapital", &t::Core::shared_repository, "World",
                  "Invalid configuration value, key=\"core.sharedRepository\": Invalid "
                  "configuration value, key=\"core.sharedRepository\": Booleans need to be 'no', "
                  "'off', 'false', '' or 'yes', 'on', 'true' or any number, input=\"World\""},
        CheckCase{"FormatZero", &t::Core::repository_format_version, "0", ""},
        CheckCase{"FormatTwo", &t::Core::repository_format_version, "2",
                  "Invalid configuration value, input=\"2\", key=\"core.repositoryFormatVersion\": "
                  "Unsupported repository format version; only versions 0 and 1 are supported, "
                  "input=2, key=\"core.repositoryFormatVersion\""},
        CheckCase{
            "FormatNegative", &t::Core::repository_format_version, "-1",
            "Invalid configuration value, input=\"-1\", key=\"core.repositoryFormatVersion\": "
            "Unsupported repository format version; only versions 0 and 1 are supported, input=-1, "
            "key=\"core.repositoryFormatVersion\""},
        CheckCase{
            "FormatKibi", &t::Core::repository_format_version, "1k",
            "Invalid configuration value, input=\"1k\", key=\"core.repositoryFormatVersion\": "
            "Unsupported repository format version; only versions 0 and 1 are supported, "
            "input=1024, key=\"core.repositoryFormatVersion\""},
        CheckCase{
            "FormatWord", &t::Core::repository_format_version, "one",
            "Invalid configuration value, key=\"core.repositoryFormatVersion\": Invalid repository "
            "format version, key=\"core.repositoryFormatVersion\": Integers needs to be positive "
            "or negative numbers which may have a suffix like 1k, 42, or 50G, input=\"one\""},
        CheckCase{"ReflogAlways", &t::Core::log_all_ref_updates, "ALWAYS", ""},
        CheckCase{"ReflogNever", &t::Core::log_all_ref_updates, "never",
                  "Invalid configuration value, key=\"core.logAllRefUpdates\": Invalid "
                  "configuration value, key=\"core.logAllRefUpdates\": Booleans need to be 'no', "
                  "'off', 'false', '' or 'yes', 'on', 'true' or any number, input=\"never\""},
        CheckCase{"SignedNegative", &t::Core::config_lock_timeout, "-5", ""},
        CheckCase{"SignedKibi", &t::MorvanelHttp::connect_timeout, "10k", ""},
        CheckCase{"SignedWord", &t::Core::packed_refs_timeout, "ten",
                  "Invalid configuration value, key=\"core.packedRefsTimeout\": Integers needs to "
                  "be positive or negative numbers which may have a suffix like 1k, 42, or 50G, "
                  "input=\"ten\""},
        CheckCase{"DisambiguateNone", &t::Core::disambiguate, "none", ""},
        CheckCase{"DisambiguateCapital", &t::Core::disambiguate, "Commit",
                  "Invalid configuration value, key=\"core.disambiguate\": Invalid configuration "
                  "value, input=\"Commit\", key=\"core.disambiguate\""},
        CheckCase{"CheckStatDefault", &t::Core::check_stat, "default", ""},
        CheckCase{"CheckStatCapital", &t::Core::check_stat, "Default",
                  "Invalid configuration value, key=\"core.checkStat\": Invalid configuration "
                  "value, input=\"Default\", key=\"core.checkStat\""},
        CheckCase{"CompressionMinusOne", &t::Core::compression, "-1", ""},
        CheckCase{"CompressionNine", &t::Core::loose_compression, "9", ""},
        CheckCase{"CompressionTen", &t::Core::compression, "10",
                  "Invalid configuration value, input=\"10\", key=\"core.compression\": Invalid "
                  "compression level, input=10, key=\"core.compression\""},
        CheckCase{"CompressionMinusTwo", &t::Core::loose_compression, "-2",
                  "Invalid configuration value, input=\"-2\", key=\"core.looseCompression\": "
                  "Invalid compression level, input=-2, key=\"core.looseCompression\""},
        CheckCase{
            "CompressionWord", &t::Core::compression, "x",
            "Invalid configuration value, key=\"core.compression\": Integers needs to be positive "
            "or negative numbers which may have a suffix like 1k, 42, or 50G, input=\"x\""},
        CheckCase{"AbbrevAutoSpaced", &t::Core::abbrev, " AuTo ", ""},
        CheckCase{"AbbrevNo", &t::Core::abbrev, "no", ""},
        CheckCase{"AbbrevFour", &t::Core::abbrev, "4", ""},
        CheckCase{"AbbrevSixtyFour", &t::Core::abbrev, "64", ""},
        CheckCase{"AbbrevThree", &t::Core::abbrev, "3",
                  "Invalid configuration value, input=\"3\", key=\"core.abbrev\": Invalid value "
                  "for 'core.abbrev' = '3'. It must be between 4 and 64"},
        CheckCase{"AbbrevSixtyFive", &t::Core::abbrev, "65",
                  "Invalid configuration value, input=\"65\", key=\"core.abbrev\": Invalid value "
                  "for 'core.abbrev' = '65'. It must be between 4 and 64"},
        CheckCase{"AbbrevEmpty", &t::Core::abbrev, "",
                  "Invalid configuration value, input=\"\", key=\"core.abbrev\": Invalid value for "
                  "'core.abbrev' = ''. It must be between 4 and 64"},
        CheckCase{"AbbrevSpaces", &t::Core::abbrev, "  ",
                  "Invalid configuration value, input=\"  \", key=\"core.abbrev\": Invalid value "
                  "for 'core.abbrev' = '  '. It must be between 4 and 64"},
        CheckCase{
            "AbbrevTrue", &t::Core::abbrev, "true",
            "Invalid configuration value, key=\"core.abbrev\": Invalid value for 'core.abbrev' = "
            "'true'. It must be between 4 and 64: Integers needs to be positive or negative "
            "numbers which may have a suffix like 1k, 42, or 50G, input=\"true\""},
        CheckCase{"AbbrevKibi", &t::Core::abbrev, "1k",
                  "Invalid configuration value, input=\"1k\", key=\"core.abbrev\": Invalid value "
                  "for 'core.abbrev' = '1k'. It must be between 4 and 64"}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    OtherSections, KeyValidation,
    ::testing::Values(
        CheckCase{"NotesRefDefault", &t::Core::notes_ref, "refs/notes/commits", ""},
        CheckCase{"NotesRefEmpty", &t::Core::notes_ref, "", ""},
        CheckCase{"NotesRefDoubleDot", &t::Core::notes_ref, "refs/notes/a..b",
                  "Invalid configuration value, environment_override=\"GIT_NOTES_REF\", "
                  "input=\"refs/notes/a..b\", key=\"core.notesRef\": Reference name cannot contain "
                  "repeated dots"},
        CheckCase{"ObjectFormatUpper", &t::Extensions::object_format, "SHA256", ""},
        CheckCase{"ObjectFormatMixed", &t::Extensions::object_format, "Sha1", ""},
        CheckCase{"ObjectFormatDash", &t::Extensions::object_format, "sha-256",
                  "Invalid configuration value, key=\"extensions.objectFormat\": Invalid "
                  "configuration value, input=\"sha-256\""},
        CheckCase{"IndexFileNotUtf8", &t::MorvanelCore::index_file, "\xff", ""},
        CheckCase{"IndexFileEmpty", &t::MorvanelCore::index_file, "",
                  "Invalid configuration value, environment_override=\"GIT_INDEX_FILE\", "
                  "input=\"\", key=\"morvanel.core.indexFile\": index file path must not be empty"},
        CheckCase{"NamespaceTwoParts", &t::MorvanelCore::refs_namespace, "a/b", ""},
        CheckCase{
            "NamespaceDoubleDot", &t::MorvanelCore::refs_namespace, "a..b",
            "Invalid configuration value, environment_override=\"GIT_NAMESPACE\", "
            "key=\"morvanel.core.refsNamespace\": Invalid reference namespace, "
            "environment_override=\"GIT_NAMESPACE\", input=\"a..b\", "
            "key=\"morvanel.core.refsNamespace\": Reference name cannot contain repeated dots"},
        CheckCase{"UserAgentFf", &t::Http::user_agent, "\xffzev",
                  "Invalid configuration value, input=\"\\xffzev\", key=\"http.userAgent\": String "
                  "must be valid UTF-8: invalid UTF-8 found at byte offset 0"},
        CheckCase{"ExtraHeaderFf", &t::Http::extra_header, "X-Token: \xff",
                  "Invalid configuration value, input=\"<redacted>\", key=\"http.extraHeader\": "
                  "HTTP header must be valid UTF-8: invalid UTF-8 found at byte offset 9"},
        CheckCase{"ProxyAuthBasic", &t::Http::proxy_auth_method, "basic", ""},
        CheckCase{"ProxyAuthCapital", &t::Http::proxy_auth_method, "Basic",
                  "Invalid configuration value, key=\"http.proxyAuthMethod\": Invalid "
                  "configuration value, input=\"Basic\", key=\"http.proxyAuthMethod\""},
        CheckCase{
            "ProxyAuthBlank", &t::MorvanelHttp::proxy_auth_method, " basic",
            "Invalid configuration value, environment_override=\"GIT_HTTP_PROXY_AUTHMETHOD\", "
            "key=\"morvanel.http.proxyAuthMethod\": Invalid configuration value, input=\" basic\", "
            "key=\"http.proxyAuthMethod\""},
        CheckCase{"RedirectsInitial", &t::Http::follow_redirects, "initial", ""},
        CheckCase{"RedirectsOff", &t::Http::follow_redirects, "off", ""},
        CheckCase{"RedirectsOne", &t::Http::follow_redirects, "1", ""},
        CheckCase{"RedirectsCapital", &t::Http::follow_redirects, "Initial",
                  "Invalid configuration value, key=\"http.followRedirects\": The follow redirects "
                  "value must be 'initial', or boolean true or false, input=\"Initial\", "
                  "key=\"http.followRedirects\": Booleans need to be 'no', 'off', 'false', '' or "
                  "'yes', 'on', 'true' or any number, input=\"Initial\""},
        CheckCase{"HttpVersionTwo", &t::Http::version, "HTTP/2", ""},
        CheckCase{"HttpVersionTrailing", &t::Http::version, "HTTP/2 ",
                  "Invalid configuration value, key=\"http.version\": The HTTP version must be "
                  "'HTTP/2' or 'HTTP/1.1', input=\"HTTP/2 \", key=\"http.version\""},
        CheckCase{"HttpVersionLower", &t::Http::version, "http/1.1",
                  "Invalid configuration value, key=\"http.version\": The HTTP version must be "
                  "'HTTP/2' or 'HTTP/1.1', input=\"http/1.1\", key=\"http.version\""},
        CheckCase{"SslEmpty", &t::Http::ssl_version, "", ""},
        CheckCase{"SslDefault", &t::Http::ssl_version, "default", ""},
        CheckCase{
            "SslTls14", &t::Http::ssl_version, "tlsv1.4",
            "Invalid configuration value, environment_override=\"GIT_SSL_VERSION\", "
            "key=\"http.sslVersion\": Invalid SSL version, "
            "environment_override=\"GIT_SSL_VERSION\", input=\"tlsv1.4\", key=\"http.sslVersion\""},
        CheckCase{"SslMinUpper", &t::MorvanelHttp::ssl_version_min, "TLSv1.2",
                  "Invalid configuration value, key=\"morvanel.http.sslVersionMin\": Invalid SSL "
                  "version, environment_override=\"GIT_SSL_VERSION\", input=\"TLSv1.2\", "
                  "key=\"http.sslVersion\""}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Secrets, KeyValidation,
    ::testing::Values(
        CheckCase{"ProxyWithPassword", &t::Http::proxy, "http://user:hunter2@\xffproxy",
                  "Invalid configuration value, input=\"<redacted>\", key=\"http.proxy\": String "
                  "must be valid UTF-8: invalid UTF-8 found at byte offset 20"},
        CheckCase{"LinkedProxyWithPassword", &t::MorvanelHttp::all_proxy,
                  "http://user:hunter2@proxy\xff",
                  "Invalid configuration value, environment_override=\"all_proxy\", "
                  "input=\"<redacted>\", key=\"morvanel.http.allProxy\": String must be valid "
                  "UTF-8: invalid UTF-8 found at byte offset 25"},
        CheckCase{"HeaderWithToken", &t::Http::extra_header, "Authorization: hunter2\xff",
                  "Invalid configuration value, input=\"<redacted>\", key=\"http.extraHeader\": "
                  "HTTP header must be valid UTF-8: invalid UTF-8 found at byte offset 22"}),
    case_name);

TEST(SecretKeys, ReportsNeverShowTheValue) {
    for (const Key* key : {&t::Http::proxy, &t::MorvanelHttp::proxy, &t::MorvanelHttp::all_proxy,
                           &t::MorvanelHttps::proxy, &t::Http::extra_header}) {
        EXPECT_TRUE(key->is_secret()) << key->logical_name();
        auto checked = key->validate("http://user:hunter2@proxy\xff");
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().report().find("hunter2"), std::string::npos)
            << checked.error().report();
    }
    EXPECT_FALSE(t::MorvanelHttp::no_proxy.is_secret());
}

struct SharedCase {
    const char* name;
    std::string value;
    SharedRepositoryMode mode;
};

class SharedRepository : public ::testing::TestWithParam<SharedCase> {};

TEST_P(SharedRepository, GivesTheMode) {
    auto mode = parse_shared_repository(GetParam().value);
    ASSERT_TRUE(mode) << mode.error().one_line();
    EXPECT_EQ(*mode, GetParam().mode);
}

using Kind = SharedRepositoryMode::Kind;
INSTANTIATE_TEST_SUITE_P(
    Values, SharedRepository,
    ::testing::Values(
        SharedCase{"Umask", "umask", {Kind::Umask}}, SharedCase{"Zero", "0", {Kind::Umask}},
        SharedCase{"False", "false", {Kind::Umask}}, SharedCase{"Empty", "", {Kind::Umask}},
        SharedCase{"Group", "group", {Kind::Group}}, SharedCase{"One", "1", {Kind::Group}},
        SharedCase{"Yes", "yes", {Kind::Group}}, SharedCase{"MinusOne", "-1", {Kind::Group}},
        SharedCase{"All", "all", {Kind::Everybody}},
        SharedCase{"World", "world", {Kind::Everybody}}, SharedCase{"Two", "2", {Kind::Everybody}},
        SharedCase{"Octal", "660", {Kind::Permissions, 0660}},
        SharedCase{"LeadingZero", "0660", {Kind::Permissions, 0660}},
        SharedCase{"Plus", "+660", {Kind::Permissions, 0660}},
        SharedCase{"LeadingSpaces", " \t660", {Kind::Permissions, 0660}},
        SharedCase{"ExecuteDropped", "777", {Kind::Permissions, 0666}},
        SharedCase{"HighBitsDropped", "10640", {Kind::Permissions, 0640}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(SharedRepository, NumbersWithoutOwnerReadAndWriteFail) {
    for (std::string value : {"3", "400", "200"}) {
        auto mode = parse_shared_repository(value);
        ASSERT_FALSE(mode) << value;
        EXPECT_EQ(mode.error().one_line(), "Invalid configuration value, input=\"" + value +
                                               "\", key=\"core.sharedRepository\"");
    }
}

TEST(CoreParsers, ReflogModes) {
    EXPECT_EQ(parse_reflog_mode(std::optional<bool>()).value(), std::nullopt);
    EXPECT_EQ(parse_reflog_mode(true).value(), ReflogMode::Enabled);
    EXPECT_EQ(parse_reflog_mode(false).value(), ReflogMode::Disabled);
    // A failed read without "input" is returned unchanged.
    auto plain = parse_reflog_mode(std::unexpected(error::make_error(error::Message("io"))));
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().one_line(), "io");
}

TEST(CoreParsers, FormatVersionAndCompressionLevels) {
    EXPECT_EQ(RepositoryFormatVersion::parse(std::optional<std::int64_t>()).value(), std::nullopt);
    EXPECT_EQ(RepositoryFormatVersion::parse(std::int64_t{1}).value(), RepositoryFormatVersion{1});
    auto two = RepositoryFormatVersion::parse(std::int64_t{2});
    ASSERT_FALSE(two);
    EXPECT_TRUE(two.error().has_class(error::ErrorClass::unsupported()));
    auto negative = RepositoryFormatVersion::parse(std::int64_t{-1});
    ASSERT_FALSE(negative);
    EXPECT_FALSE(negative.error().has_class(error::ErrorClass::unsupported()));
    EXPECT_TRUE(negative.error().has_class(error::ErrorClass::validation()));

    EXPECT_EQ(parse_compression_level(t::Core::compression, std::int64_t{-1}).value(), 6u);
    EXPECT_EQ(parse_compression_level(t::Core::compression, std::int64_t{0}).value(), 0u);
    EXPECT_EQ(parse_compression_level(t::Core::compression, std::optional<std::int64_t>()).value(),
              std::nullopt);
}

TEST(CoreParsers, AbbreviationBoundByTheHashLength) {
    EXPECT_EQ(parse_abbrev("40", 40).value(), 40u);
    EXPECT_EQ(parse_abbrev("false", 40).value(), 40u);
    EXPECT_EQ(parse_abbrev("12", 40).value(), 12u);
    auto long_sha1 = parse_abbrev("41", 40);
    ASSERT_FALSE(long_sha1);
    EXPECT_EQ(long_sha1.error().one_line(),
              "Invalid value for 'core.abbrev' = '41'. It must be between 4 and 40");
    EXPECT_EQ(parse_abbrev("64", 64).value(), 64u);
}

TEST(CoreParsers, Disambiguation) {
    EXPECT_EQ(parse_disambiguate("committish").value(), ObjectKindHint::Committish);
    EXPECT_EQ(parse_disambiguate("none").value(), std::nullopt);
    EXPECT_EQ(t::Core::disambiguate.validated_assignment("tree").value(), "core.disambiguate=tree");
    EXPECT_FALSE(t::Core::disambiguate.validated_assignment("trees"));
}

TEST(OtherParsers, ObjectFormatAndNamespace) {
    EXPECT_EQ(parse_object_format("SHA256").value(), hash::HashKind::Sha256);
    EXPECT_EQ(parse_object_format("Sha1").value(), hash::HashKind::Sha1);
    for (std::string bad : {"sha-256", "sha1 ", ""}) {
        auto parsed = parse_object_format(bad);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().one_line(), "Invalid configuration value, input=\"" + bad + "\"");
    }
    EXPECT_EQ(expand_refs_namespace("a/b").value(), "refs/namespaces/a/refs/namespaces/b/");
}

} // namespace
} // namespace zev::repository
