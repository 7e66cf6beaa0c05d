/*
 * Checks which relative paths are accepted, component by component, under rules that also cover
 * Windows names and the .git directory. A refusal is a chain of errors: a message on top carries
 * the offending component as an attribute, and the broken rule sits further down, where the tests
 * find it by walking the chain. Accepted paths are views of the caller's bytes. A second table
 * tests the recognition of reserved Windows device names by itself.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "error/chain.hpp"
#include "error/class_marker.hpp"
#include "error/error_class.hpp"
#include "error/message.hpp"
#include "path/component_validation.hpp"
#include "path/relative_path.hpp"
#include "support/print_fields.hpp"

namespace zev::path {
namespace {

using Kind = PathComponentError::Kind;

// The component is compared only when a rule is expected; rows for valid paths leave it empty.
struct RuleCase {
    std::string path;
    std::optional<Kind> rule; // none: valid
    std::string component;    // the failing component
};

void PrintTo(const RuleCase& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.path, c.component);
}

class RelativePathRules : public ::testing::TestWithParam<RuleCase> {};

// The rule a failing path's report names, found by walking its chain.
std::optional<Kind> reported_rule(const error::Error& e) {
    error::ChainIter walk(e);
    while (auto item = walk.next()) {
        // The chain mixes error types, so the type of each link is tested. The first match wins,
        // and a chain without a rule gives an empty optional that fails the comparison in the
        // caller.
        if (const auto* rule = dynamic_cast<const PathComponentError*>(&item->error())) {
            return rule->kind();
        }
    }
    return std::nullopt;
}

TEST_P(RelativePathRules, FirstBrokenRuleDecides) {
    const auto& c = GetParam();
    auto got = RelativePath::try_from(c.path);
    if (!c.rule) {
        ASSERT_TRUE(got) << c.path << ": " << got.error().report();
        // Equal pointers show that no copy was made, so the original string must stay alive as
        // long as the accepted path is used.
        EXPECT_EQ(got->bytes().data(), c.path.data());
        // Everything below reads the error, which a successful result does not have.
        return;
    }
    ASSERT_FALSE(got) << c.path;
    const error::Error& e = got.error();
    EXPECT_EQ(reported_rule(e), c.rule) << c.path << ": " << e.report();
    EXPECT_TRUE(e.has_class(error::ErrorClass::validation()));
    // The top of the chain must be the plain message, because the attribute is stored there and
    // not on the rule.
    const auto* message = dynamic_cast<const error::Message*>(&e.first().resolve());
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "Relative path contains an invalid component");
    const error::Value* input = message->attribute("input");
    ASSERT_NE(input, nullptr);
    // The attribute holds the failing component alone, so "a/ab:c/d" reports "ab:c".
    EXPECT_EQ(*input, error::bytes_value(c.component)) << c.path;
}

// Components are judged from left to right, so in "ok/x\"y/.git" the quote is reported and ".git"
// is never reached. Within a component the order of rules shows too: ".git:x" is reported as a git
// directory, not for its colon. A prefix is one character before a colon, whether a letter, a
// two-byte character or a stray byte; "ab:c" has two and breaks the character rule instead. The
// \x7f literal is split because the following "b" would be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Table, RelativePathRules,
    ::testing::Values(
        RuleCase{"", std::nullopt, ""}, RuleCase{"a//b/", std::nullopt, ""},
        RuleCase{"a/./b", std::nullopt, ""}, RuleCase{"./a", Kind::Relative, "."},
        RuleCase{"a/../b", Kind::Relative, ".."}, RuleCase{"a\\b", Kind::PathSeparator, "a\\b"},
        RuleCase{"c:x", Kind::WindowsPathPrefix, "c:x"},
        RuleCase{"c:", Kind::WindowsPathPrefix, "c:"},
        RuleCase{"\xc3\xa9:", Kind::WindowsPathPrefix, "\xc3\xa9:"},
        RuleCase{"\xff:", Kind::WindowsPathPrefix, "\xff:"},
        RuleCase{"ab:c", Kind::WindowsIllegalCharacter, "ab:c"},
        RuleCase{"x/.Git", Kind::DotGitDir, ".Git"},
        RuleCase{"x/git~1.", Kind::DotGitDir, "git~1."}, RuleCase{".GIT", Kind::DotGitDir, ".GIT"},
        RuleCase{".git. .", Kind::DotGitDir, ".git. ."},
        RuleCase{".git:x", Kind::DotGitDir, ".git:x"}, RuleCase{"GIT~1", Kind::DotGitDir, "GIT~1"},
        RuleCase{"git~1:", Kind::DotGitDir, "git~1:"}, RuleCase{".gitx", std::nullopt, ""},
        RuleCase{".git x", std::nullopt, ""}, RuleCase{"git~1x", std::nullopt, ""},
        RuleCase{".gitignore", std::nullopt, ""},
        RuleCase{"dir/NUL.txt", Kind::WindowsReservedName, "NUL.txt"},
        RuleCase{"COM0", std::nullopt, ""}, RuleCase{"LPT0", Kind::WindowsReservedName, "LPT0"},
        RuleCase{"a?b", Kind::WindowsIllegalCharacter, "a?b"},
        RuleCase{"a\tb", Kind::WindowsIllegalCharacter, "a\tb"},
        RuleCase{"name.", Kind::WindowsIllegalCharacter, "name."},
        RuleCase{"name ", Kind::WindowsIllegalCharacter, "name "},
        RuleCase{"a\x7f"
                 "b",
                 std::nullopt, ""},
        RuleCase{"caf\xc3\xa9", std::nullopt, ""},
        RuleCase{"a/ab:c/d", Kind::WindowsIllegalCharacter, "ab:c"},
        RuleCase{"a/b:c/d", Kind::WindowsPathPrefix, "b:c"},
        RuleCase{"ok/x\"y/.git", Kind::WindowsIllegalCharacter, "x\"y"},
        RuleCase{std::string("a\0b", 3), Kind::WindowsIllegalCharacter, std::string("a\0b", 3)}));

TEST(RelativePath, AbsolutePathsAreRefused) {
    // The leading slash is refused with a message of its own, without naming a component.
    auto got = RelativePath::try_from("/a");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().one_line(), "A RelativePath is not allowed to be absolute");
    EXPECT_TRUE(got.error().has_class(error::ErrorClass::validation()));
    EXPECT_NE(got.error().to_string().find(", at src/path/relative_path.cpp:"), std::string::npos);
}

TEST(RelativePath, ReportShowsTheComponentThenTheRule) {
    auto got = RelativePath::try_from("a/ab:c/d");
    ASSERT_FALSE(got);
    // The single line joins the chain: the message, its attribute, then the text of the rule after
    // a colon.
    EXPECT_EQ(got.error().one_line(),
              "Relative path contains an invalid component, input=\"ab:c\": Trailing spaces or "
              "dots, and the following characters anywhere, are forbidden in Windows paths, along "
              "with non-printable ones: <>:\"|?*");
    std::string report = got.error().report();
    EXPECT_NE(report.find("Caused by:"), std::string::npos) << report;
    EXPECT_EQ(report.find("Validation"), std::string::npos) << report; // the marker is skipped
}

TEST(PathComponentError, DebugIsTheVariantNameAndClassIsValidation) {
    PathComponentError e(Kind::SymlinkedGitModules);
    EXPECT_EQ(error::debug_string(e), "SymlinkedGitModules");
    EXPECT_EQ(error::display_string(e), "The .gitmodules file must not be a symlink");
    // The class is attached as the source of the error. Comparing addresses requires the shared
    // marker object, not merely an equal one.
    EXPECT_EQ(e.source(), &error::ClassMarker::validation());
    EXPECT_EQ(error::display_string(PathComponentError(Kind::Empty)),
              "A path component must not be empty");
}

struct DeviceCase {
    std::string component;
    bool device;
};

void PrintTo(const DeviceCase& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.component, c.device);
}

class DeviceName : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(DeviceName, MatchesReservedNamesAndTheirTails) {
    EXPECT_EQ(is_windows_device_name(GetParam().component), GetParam().device)
        << GetParam().component;
}

// Case is ignored, and after the name there may be spaces, then the end, a dot or a colon: "lpt0
// .x" and "prn :x" match. Any other tail makes it an ordinary name, as in "con x" or "auxx". COM
// and LPT need a digit, and zero counts for LPT but not for COM. "CONIN" lacks its dollar sign,
// and the shorter CON does not match it either because a letter follows.
INSTANTIATE_TEST_SUITE_P(Table, DeviceName,
                         ::testing::Values(DeviceCase{"aux", true}, DeviceCase{"Con  ", true},
                                           DeviceCase{"nul.txt", true}, DeviceCase{"COM1:", true},
                                           DeviceCase{"lpt0 .x", true}, DeviceCase{"CONIN$", true},
                                           DeviceCase{"conout$.log", true},
                                           DeviceCase{"prn :x", true}, DeviceCase{"COM9", true},
                                           DeviceCase{"auxx", false}, DeviceCase{"COM0", false},
                                           DeviceCase{"COM", false}, DeviceCase{"con x", false},
                                           DeviceCase{"CONIN", false}, DeviceCase{"co", false},
                                           DeviceCase{"", false}, DeviceCase{"LPTx", false},
                                           DeviceCase{"xaux", false}));

} // namespace
} // namespace zev::path
