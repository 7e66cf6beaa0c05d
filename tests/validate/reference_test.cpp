/*
 * Checks which rule reference::validate reports for a broken name, how the errors read, and how
 * they behave once raised into an error::Error. A table fixes the verdict for each name and mode,
 * including names that break several rules at once, where the order of the checks decides. The
 * last tests cover expand_namespace, which reports the same error kinds, and
 * raise_namespace_error, which puts a message with context over such an error.
 */
#include <gtest/gtest.h>

#include "error/error.hpp"
#include "validate/reference.hpp"

namespace zev::validate {
namespace {

using Kind = ReferenceNameError::Kind;
using Mode = ReferenceNameMode;

struct Case {
    // Used as the suffix of the generated test name, so it must be unique and consist of letters,
    // digits and underscores.
    const char* label;
    std::string_view name;
    Mode mode;
    std::optional<Kind> rule; // none: valid
};

class ReferenceNameRules : public ::testing::TestWithParam<Case> {};

TEST_P(ReferenceNameRules, FirstBrokenRuleDecides) {
    const Case& c = GetParam();
    auto got = reference::validate(c.name, c.mode);
    if (!c.rule) {
        // The streamed message is evaluated only when the expectation fails, so error() is not
        // called on a valid result.
        EXPECT_TRUE(got) << c.name << ": " << error::display_string(got.error());
        return;
    }
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().kind(), *c.rule) << c.name << ": " << error::debug_string(got.error());
}

constexpr auto P = Mode::Partial;
constexpr auto C = Mode::Complete;

// Several rows fix the precedence of rules. "/a/" reports its trailing slash before its leading
// one, and ".a*" reports the asterisk before the dot. ".lock/y" is a lock suffix although it
// starts with a dot, yet ".lock" alone reports the dot. In "a^.." the caret comes first and wins
// over the repeated dots. SomeLowercase also covers "HEAD1", whose only offence in Complete mode
// is a digit. Bytes from 0x80 up are accepted, while 0x7F is not.
INSTANTIATE_TEST_SUITE_P(
    Table, ReferenceNameRules,
    ::testing::Values(
        Case{"empty", "", P, Kind::Empty}, Case{"slash_alone", "/", P, Kind::EndsWithSlash},
        Case{"leading_slash", "/a", P, Kind::StartsWithSlash},
        Case{"leading_and_trailing_slash", "/a/", P, Kind::EndsWithSlash},
        Case{"double_slash", "a//b", P, Kind::RepeatedSlash},
        Case{"double_dot", "a..b", P, Kind::RepeatedDot},
        Case{"component_dot", "a/.b", P, Kind::StartsWithDot},
        Case{"leading_dot", ".a", P, Kind::StartsWithDot},
        Case{"byte_rules_first", ".a*", P, Kind::Asterisk},
        Case{"lock_last", "refs/heads/x.lock", P, Kind::LockFileSuffix},
        Case{"lock_inner", "x.lock/y", P, Kind::LockFileSuffix},
        Case{"lock_first_component_dot", ".lock/y", P, Kind::LockFileSuffix},
        Case{"lock_onelevel", "a.lock", P, Kind::LockFileSuffix},
        Case{"lock_alone", ".lock", P, Kind::StartsWithDot},
        Case{"locks", "x.locks", P, std::nullopt}, Case{"reflog", "a@{1}", P, Kind::ReflogPortion},
        Case{"brace", "a{b", P, std::nullopt}, Case{"at_inside", "a@b", P, std::nullopt},
        Case{"at_alone", "@", P, Kind::Reserved}, Case{"space", "a b", P, Kind::InvalidByte},
        Case{"delete", "a\x7f", P, Kind::InvalidByte}, Case{"tab", "a\tb", P, Kind::InvalidByte},
        Case{"colon", "a:b", P, Kind::InvalidByte},
        Case{"caret_before_dots", "a^..", P, Kind::InvalidByte},
        Case{"utf8", "refs/heads/gr\xc3\xbcn", P, std::nullopt},
        Case{"high_byte", "a\xff", P, std::nullopt},
        Case{"trailing_dot", "a.", P, Kind::EndsWithDot},
        Case{"trailing_dot_component", "a/b.", P, Kind::EndsWithDot},
        Case{"head_complete", "HEAD", C, std::nullopt},
        Case{"fetch_head_complete", "FETCH_HEAD", C, std::nullopt},
        Case{"lower_complete", "head", C, Kind::SomeLowercase},
        Case{"digit_complete", "HEAD1", C, Kind::SomeLowercase},
        Case{"branch_complete", "refs/heads/main", C, std::nullopt},
        Case{"lower_partial", "head", P, std::nullopt},
        Case{"at_complete", "@", C, Kind::Reserved}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.label); });

TEST(ReferenceNameError, TextsAndDebugForms) {
    // The error is read without testing the result first, so the names in this test must be ones
    // that validate refuses.
    auto byte = reference::validate("a b", Mode::Partial).error();
    EXPECT_EQ(error::display_string(byte), "Reference name contains invalid byte: \" \"");
    EXPECT_EQ(error::debug_string(byte), "InvalidByte { byte: \" \" }");
    auto control = reference::validate("a\x01", Mode::Partial).error();
    // A control byte appears as an escape, whereas the space above is printed as it is.
    EXPECT_EQ(error::display_string(control), "Reference name contains invalid byte: \"\\x01\"");
    auto reserved = reference::validate("@", Mode::Partial).error();
    EXPECT_EQ(error::display_string(reserved),
              "Reference name is reserved and cannot be used: \"@\"");
    // Reserved carries the name and InvalidByte the byte, so their debug forms have fields. The
    // kinds in the table below print as a bare word.
    EXPECT_EQ(error::debug_string(reserved), "Reserved { name: \"@\" }");

    struct Text {
        std::string_view name;
        Mode mode;
        std::string_view display;
        std::string_view debug;
    };
    for (const Text& t : {
             Text{"/a", P, "Reference name cannot start with a slash", "StartsWithSlash"},
             Text{"a//b", P, "Reference name cannot contain repeated slashes", "RepeatedSlash"},
             Text{"a..b", P, "Reference name cannot contain repeated dots", "RepeatedDot"},
             Text{"a/b.lock", P, "Reference name cannot end with '.lock'", "LockFileSuffix"},
             Text{"a@{", P, "Reference name cannot contain '@{'", "ReflogPortion"},
             Text{"a*", P, "Reference name cannot contain '*'", "Asterisk"},
             Text{".a", P, "Reference name cannot start with a dot", "StartsWithDot"},
             Text{"a.", P, "Reference name cannot end with a dot", "EndsWithDot"},
             Text{"a/", P, "Reference name cannot end with a slash", "EndsWithSlash"},
             Text{"", P, "Reference name cannot be empty", "Empty"},
             Text{"head", C, "Standalone references must be all uppercased, like 'HEAD'",
                  "SomeLowercase"},
         }) {
        auto e = reference::validate(t.name, t.mode).error();
        EXPECT_EQ(error::display_string(e), t.display) << t.name;
        EXPECT_EQ(error::debug_string(e), t.debug) << t.name;
    }
}

// The class can be queried on the raised error but must not leak into the text: the report does
// not contain its name, and the one-line form is just the message of the name error.
TEST(ReferenceNameError, RaisedReportsClassValidationAndSkipsTheMarker) {
    error::Error e = reference::validate("a..b", Mode::Partial).error().raise().into_error();
    EXPECT_TRUE(e.has_class(error::ErrorClass::validation()));
    EXPECT_EQ(e.report().find("Validation"), std::string::npos) << e.report();
    EXPECT_EQ(e.one_line(), "Reference name cannot contain repeated dots");
}

// Each component gets its own "refs/namespaces/" prefix, and the result ends with a slash so that
// a reference name can be appended directly. "lower" is accepted, although Complete mode refuses a
// one-level lowercase name such as "head". A trailing slash is an error and is not dropped
// silently.
TEST(ExpandNamespace, EachPartBecomesANamespaceLevel) {
    EXPECT_EQ(expand_namespace("a").value(), "refs/namespaces/a/");
    EXPECT_EQ(expand_namespace("a/b").value(), "refs/namespaces/a/refs/namespaces/b/");
    EXPECT_EQ(expand_namespace("lower").value(), "refs/namespaces/lower/");
    EXPECT_EQ(expand_namespace("a/").error().kind(), Kind::EndsWithSlash);
    EXPECT_EQ(expand_namespace("").error().kind(), Kind::Empty);
}

TEST(RaiseNamespaceError, MessageOverTheNameError) {
    auto name_error = expand_namespace("a..b").error();
    error::Error e =
        raise_namespace_error(
            name_error,
            error::Message("Invalid reference namespace").with("input", error::bytes_value("a..b")))
            .into_error();
    // The outer message comes first with its input value, followed by a colon and the name error
    // as the cause.
    EXPECT_EQ(e.one_line(),
              "Invalid reference namespace, input=\"a..b\": Reference name cannot contain repeated "
              "dots");
    // The class comes through although the outer message is what was put on top.
    EXPECT_TRUE(e.has_class(error::ErrorClass::validation()));
    // Both levels must carry the same line, so the name error is located where it was raised
    // together with the message.
    EXPECT_EQ(e.first().location().line(), e.nodes()[1].location().line());
}

} // namespace
} // namespace zev::validate
