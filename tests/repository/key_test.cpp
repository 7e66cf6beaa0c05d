/*
 * Checks how a configuration key builds its names, finds its linked variable and validates a
 * value, and how failures become errors that name the key. Keys point to their section and
 * sections list their keys, so names are built by walking from a key upwards. A refused value
 * gives an error of two nodes: a top message from the key and, below it, the cause from the
 * parser. The tests read these through top_message, cause_message and attribute_text. They share
 * only constant keys and sections, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <array>

#include "error/exn.hpp"
#include "error/panic.hpp"
#include "repository/key_error.hpp"
#include "repository/tree.hpp"
#include "support.hpp"
#include "support/print_fields.hpp"

namespace zev::repository {
namespace {

using testing::attribute_text;
using testing::cause_message;
using testing::top_message;

// Keys of shapes the daemon's tree does not declare: a section below a
// parent, a parameterised key, keys linked to variables, a key type whose
// check reports no input.
extern const Section kParent;
// Declared ahead of their definitions because keys and sections refer to each other: a key takes
// its section's address, and the section's key array takes the key's.
extern const Section kLower;
extern const Section kRemote;

// Sits two levels deep, in "core" below "morvanel". All these objects are constinit, so the
// pointers between them are set at compile time and do not depend on initialization order.
constinit const Key kShallowFile{KeyRecord{SubsectionRequirement::never(),
                                           KeyLink::environment_override("GIT_SHALLOW_FILE"),
                                           std::nullopt, "shallowFile", &kLower, "shallow"}};
constinit const std::array<const Key*, 1> kLowerKeys = {&kShallowFile};
constinit const std::array<const Section*, 1> kParentSubs = {&kLower};
constinit const Section kParent{"morvanel", {}, kParentSubs, nullptr};
constinit const Section kLower{"core", kLowerKeys, {}, &kParent};

// The parameter's text is only a placeholder for display: it appears as <name> in the logical
// name, and callers must supply the real subsection.
constinit const Key kRemoteUrl{KeyRecord{SubsectionRequirement::parameter("name"), std::nullopt,
                                         std::nullopt, "url", &kRemote, std::nullopt}};
// An absent requirement is not the same as never(): this key may be used with or without a
// subsection.
constinit const Key kRemoteAnything{
    KeyRecord{std::nullopt, std::nullopt, std::nullopt, "anything", &kRemote, std::nullopt}};
// The keys defined further down name kRemote as their section but are not listed here. That is
// enough for them, since their names are found from the key upwards.
constinit const std::array<const Key*, 2> kRemoteKeys = {&kRemoteUrl, &kRemoteAnything};
constinit const Section kRemote{"remote", kRemoteKeys, {}, nullptr};

// The link supplies a variable name for error messages; the tests validate given values and never
// set the variable.
constinit const Key kLinkedLimit{
    KeyRecord{SubsectionRequirement::never(), KeyLink::environment_override("ZEV_TEST_LIMIT"),
              std::nullopt, "limit", &kRemote, std::nullopt, KeyType::UnsignedInteger}};
// Has no variable of its own; its link leads to core.worktree, whose variable it takes over.
constinit const Key kFollowsWorktree{KeyRecord{SubsectionRequirement::never(),
                                               KeyLink::fallback_key(tree::Core::worktree),
                                               std::nullopt, "follows", &kRemote, std::nullopt}};
// Follows a key that is itself without a variable, so the lookup through the link must end in
// nothing.
constinit const Key kFollowsUnlinked{
    KeyRecord{SubsectionRequirement::never(), KeyLink::fallback_key(tree::Core::bare), std::nullopt,
              "followsNothing", &kRemote, std::nullopt}};

// A key type whose check fails with a cause of its own, without "input".
constinit const Key kShortWord{
    KeyRecord{SubsectionRequirement::never(), KeyLink::environment_override("ZEV_TEST_WORD"),
              std::nullopt, "word", &kRemote, std::nullopt, KeyType::Utf8String}};

// From the top section down, the parts are joined by dots: "morvanel", "core" and "shallowFile"
// give "morvanel.core.shallowFile". The debug form is the same name in double quotes, as it
// appears in error attributes.
TEST(KeyNames, LogicalNamesQualifyBySectionParentAndPlaceholder) {
    EXPECT_EQ(tree::Fsmonitor::start_timeout.logical_name(), "fsmonitor.startTimeout");
    EXPECT_EQ(tree::Core::symlinks.logical_name(), "core.symlinks");
    EXPECT_EQ(kShallowFile.logical_name(), "morvanel.core.shallowFile");
    EXPECT_EQ(kRemoteUrl.logical_name(), "remote.<name>.url");
    EXPECT_EQ(tree::Fsmonitor::start_timeout.debug_form(), "\"fsmonitor.startTimeout\"");
}

// A configuration lookup has just three parts, section, subsection and value name, so the lower
// section "core" takes the subsection's place. A key directly in a top section has no subsection
// at all, which differs from an empty one.
TEST(KeyNames, LookupNamesPutALowerSectionInTheSubsection) {
    EXPECT_EQ(kShallowFile.section_name(), "morvanel");
    EXPECT_EQ(kShallowFile.subsection_name(), "core");
    EXPECT_EQ(kShallowFile.value_name(), "shallowFile");
    EXPECT_EQ(tree::Core::file_mode.section_name(), "core");
    EXPECT_EQ(tree::Core::file_mode.subsection_name(), std::nullopt);
}

TEST(KeyNames, FullNameOfAKeyWithoutSubsectionsIsItsLogicalName) {
    for (const Key* key : tree::Fsmonitor::section.keys()) {
        EXPECT_EQ(key->full_name(std::nullopt).value(), key->logical_name());
        // For these keys any subsection is refused, even a well-formed one, and the error is
        // classed as a validation failure.
        auto refused = key->full_name("x");
        ASSERT_FALSE(refused);
        EXPECT_EQ(top_message(refused.error()).text(),
                  "The key named '" + key->logical_name() +
                      "' cannot be used with non-static subsections.");
        EXPECT_TRUE(refused.error().has_class(error::ErrorClass::validation()));
    }
    // The static subsection "core" comes from the section tree, so the caller passes none although
    // the name has three parts.
    EXPECT_EQ(kShallowFile.full_name(std::nullopt).value(), "morvanel.core.shallowFile");
}

TEST(KeyNames, ParameterisedKeyNeedsItsSubsection) {
    auto refused = kRemoteUrl.full_name(std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(top_message(refused.error()).text(),
              "The key named 'remote.<name>.url' cannot be used without subsections.");
    EXPECT_EQ(kRemoteUrl.full_name("origin").value(), "remote.origin.url");
    // The value comes first and the subsection second. The dot in "a.b" is kept as it is: a reader
    // finds the subsection between the first and the last dot.
    EXPECT_EQ(kRemoteUrl.validated_assignment_with_subsection("x", "a.b").value(),
              "remote.a.b.url=x");
    // Without a requirement both forms are accepted.
    EXPECT_EQ(kRemoteAnything.full_name(std::nullopt).value(), "remote.anything");
    EXPECT_EQ(kRemoteAnything.full_name("s").value(), "remote.s.anything");
}

TEST(KeyTree, SectionsListTheirKeysInDeclarationOrder) {
    std::vector<std::string_view> names;
    for (const Key* key : tree::Fsmonitor::section.keys()) {
        names.push_back(key->name());
        // Compares addresses, since a section is identified by its object and not by an equal
        // name.
        EXPECT_EQ(&key->section(), &tree::Fsmonitor::section);
    }
    // The order is part of the expectation, so adding or moving a key in this section means
    // changing this list.
    EXPECT_EQ(names, (std::vector<std::string_view>{"allowRemote", "socketDir", "ipcThreads",
                                                    "startTimeout", "announceStartup"}));
    EXPECT_EQ(tree::Fsmonitor::section.parent(), nullptr);
    EXPECT_TRUE(tree::Fsmonitor::section.sub_sections().empty());
    EXPECT_EQ(tree::Core::section.name(), "core");
    EXPECT_EQ(kLower.parent(), &kParent);
}

TEST(KeyTree, DefaultsAndEnvironmentLinks) {
    // Defaults are kept as text, "60" and not 60, in the form a configuration file would have.
    EXPECT_EQ(tree::Fsmonitor::start_timeout.default_value(), "60");
    EXPECT_EQ(tree::Fsmonitor::allow_remote.default_value(), "false");
    EXPECT_EQ(tree::Fsmonitor::announce_startup.default_value(), "false");
    EXPECT_EQ(tree::Fsmonitor::ipc_threads.default_value(), "8");
    // default_text reports a missing default as nullopt, where default_value panics.
    EXPECT_EQ(tree::Fsmonitor::socket_dir.default_text(), std::nullopt);
    for (const Key* key : tree::Fsmonitor::section.keys()) {
        EXPECT_EQ(key->environment_override(), std::nullopt) << key->logical_name();
    }
    // The two accessors agree when a variable exists and differ only when it is missing: one
    // returns nullopt, the other panics.
    EXPECT_EQ(tree::Core::worktree.environment_override(), "GIT_WORK_TREE");
    EXPECT_EQ(tree::Core::worktree.required_environment_override(), "GIT_WORK_TREE");
    EXPECT_EQ(kFollowsWorktree.environment_override(), "GIT_WORK_TREE");
    EXPECT_EQ(kFollowsUnlinked.environment_override(), std::nullopt);
    EXPECT_EQ(tree::Core::precompose_unicode.note()->kind, NoteKind::Departure);
}

// Asking for a default or variable that was not declared is a programming error, so it raises a
// Panic and not an error value. ADD_FAILURE catches the case where the call returns normally, and
// it does not stop the test, so the second accessor is still checked.
TEST(KeyTree, MissingDefaultOrVariableIsABug) {
    try {
        (void)tree::Core::bare.default_value();
        ADD_FAILURE() << "no panic";
    } catch (const error::Panic& panic) {
        EXPECT_EQ(panic.message, "BUG: default value must be set");
    }
    try {
        (void)tree::Fsmonitor::start_timeout.required_environment_override();
        ADD_FAILURE() << "no panic";
    } catch (const error::Panic& panic) {
        EXPECT_EQ(panic.message, "BUG: environment override must be set");
    }
}

// The key is held by address, which is valid for the whole run because the declared keys are
// static objects. The value is raw bytes and need not be UTF-8.
struct ValidationCase {
    const char* name;
    const Key* key;
    std::string value;
    bool passes;
};

// gtest finds this by argument-dependent lookup when it prints a parameter. The key's address is
// left out of the output.
void PrintTo(const ValidationCase& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.name, c.value, c.passes);
}

class Validation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(Validation, ChecksTheValueByKeyType) {
    const ValidationCase& c = GetParam();
    auto checked = c.key->validate(c.value);
    EXPECT_EQ(checked.has_value(), c.passes);
    // The same value goes through both entry points, as an assignment must be refused exactly when
    // validation refuses the value.
    auto assignment = c.key->validated_assignment(c.value);
    if (c.passes) {
        // The value is passed on as written: "2k" gives "fsmonitor.startTimeout=2k" and is not
        // expanded to 2048.
        EXPECT_EQ(assignment.value(), c.key->logical_name() + "=" + c.value);
        return;
    }
    // Both are asserted before any error is read, because calling error() on a result that holds a
    // value is undefined behaviour.
    ASSERT_FALSE(checked);
    ASSERT_FALSE(assignment);
    // The wrapper names the key; the parser's cause already reports the
    // value, so the wrapper does not repeat it.
    const error::Message& top = top_message(checked.error());
    EXPECT_EQ(top.text(), "Invalid configuration value");
    EXPECT_EQ(attribute_text(top, "key"), "\"" + c.key->logical_name() + "\"");
    EXPECT_EQ(top.attribute("input"), nullptr);
    // Attribute text is the quoted debug form, so maybe is reported with its double quotes. Plain
    // concatenation is enough here because the failing rows hold only printable characters; other
    // bytes would come out escaped.
    EXPECT_EQ(attribute_text(cause_message(checked.error()), "input"), "\"" + c.value + "\"");
    // One wrapper and one cause, so the failure is not wrapped a second time on its way out.
    EXPECT_EQ(checked.error().nodes().size(), 2u);
}

// An empty boolean is valid, as in git. "9999999999g" is about 1.07e19, above the signed 64-bit
// maximum of about 9.22e18 but below the unsigned one, so the row expects a refusal although an
// unsigned 64-bit number could hold it. Keys that take any value accept invalid UTF-8 and the
// empty string.
INSTANTIATE_TEST_SUITE_P(
    BasicKeyTypes, Validation,
    ::testing::Values(
        ValidationCase{"BooleanYes", &tree::Fsmonitor::allow_remote, "yes", true},
        ValidationCase{"BooleanNumber", &tree::Fsmonitor::allow_remote, "12", true},
        ValidationCase{"BooleanEmpty", &tree::Core::bare, "", true},
        ValidationCase{"BooleanMaybe", &tree::Fsmonitor::allow_remote, "maybe", false},
        ValidationCase{"UnsignedPlain", &tree::Fsmonitor::start_timeout, "30", true},
        ValidationCase{"UnsignedSuffix", &tree::Fsmonitor::start_timeout, "2k", true},
        ValidationCase{"UnsignedNegative", &tree::Fsmonitor::start_timeout, "-1", false},
        ValidationCase{"UnsignedWord", &tree::Fsmonitor::ipc_threads, "soon", false},
        ValidationCase{"UnsignedOverflow", &tree::Fsmonitor::ipc_threads, "9999999999g", false},
        ValidationCase{"AnyValueNotUtf8", &tree::Fsmonitor::socket_dir, "\xff\xfe/dir", true},
        ValidationCase{"AnyValueEmpty", &tree::Core::worktree, "", true}),
    [](const auto& p) { return std::string(p.param.name); });

// A plain TEST may share the name Validation, since the parameterised tests are registered under
// BasicKeyTypes/Validation. The number is rendered to text first and then validated, so -5 becomes
// "-5" and fails the unsigned check.
TEST(Validation, FormattedAssignmentRendersTheValue) {
    EXPECT_EQ(tree::Fsmonitor::start_timeout.validated_assignment_fmt(30).value(),
              "fsmonitor.startTimeout=30");
    EXPECT_FALSE(tree::Fsmonitor::start_timeout.validated_assignment_fmt(-5));
}

// validate() receives only the value and not its source, so the variable is named whenever the key
// has one.
TEST(Validation, LinkedKeyNamesItsVariableEvenForAValueFromAFile) {
    auto checked = kLinkedLimit.validate("x");
    ASSERT_FALSE(checked);
    EXPECT_EQ(attribute_text(top_message(checked.error()), "environment_override"),
              "\"ZEV_TEST_LIMIT\"");
}

// The reverse of the parameterised check above: the UTF-8 cause has no "input" attribute, so the
// wrapper must carry the value or it would be lost. The byte 0xff is rendered as the four
// characters \xff, which keeps the message itself printable.
TEST(Validation, WrapperCarriesTheValueWhenTheCauseDoesNot) {
    auto checked = kShortWord.validate("long\xff");
    ASSERT_FALSE(checked);
    const error::Message& top = top_message(checked.error());
    EXPECT_EQ(attribute_text(top, "key"), "\"remote.word\"");
    EXPECT_EQ(attribute_text(top, "input"), "\"long\\xff\"");
    EXPECT_EQ(attribute_text(top, "environment_override"), "\"ZEV_TEST_WORD\"");
    EXPECT_EQ(cause_message(checked.error()).text(), "String must be valid UTF-8");
}

// The variable attribute appears only for a linked key. Strings are quoted in attributes while the
// integer -3 is not. Attaching a variable twice replaces the first, so "A" followed by "B" leaves
// just "B".
TEST(KeyErrors, KeyErrorNamesKeyAndVariable) {
    error::Message plain = key_error(tree::Core::symlinks, "Invalid boolean");
    EXPECT_EQ(plain.text(), "Invalid boolean");
    EXPECT_EQ(plain.error_class(), error::ErrorClass::validation());
    EXPECT_EQ(attribute_text(plain, "key"), "\"core.symlinks\"");
    EXPECT_EQ(plain.attribute("environment_override"), nullptr);

    error::Message linked = key_error(tree::Core::worktree, "Invalid configuration value");
    EXPECT_EQ(attribute_text(linked, "environment_override"), "\"GIT_WORK_TREE\"");

    error::Message with_input =
        key_error_with_input(tree::Fsmonitor::start_timeout, "Could not parse", -3);
    EXPECT_EQ(attribute_text(with_input, "input"), "-3");

    error::Message replaced =
        attach_environment_override(attach_environment_override(plain, "A"), "B");
    EXPECT_EQ(attribute_text(replaced, "environment_override"), "\"B\"");
}

TEST(KeyErrors, RaisedKeyErrorHasTheLowerErrorAsItsOneCause) {
    error::Error lower = error::make_error(error::Message("lower failure"));
    error::Error raised =
        raise_key_error(key_error(tree::Core::symlinks, "Invalid boolean"), lower);
    // The one-line form puts the message first, then its attributes, then a colon and the cause.
    EXPECT_EQ(raised.one_line(), "Invalid boolean, key=\"core.symlinks\": lower failure");
    EXPECT_EQ(top_message(raised).text(), "Invalid boolean");
    EXPECT_EQ(cause_message(raised).text(), "lower failure");
    EXPECT_EQ(raised.nodes().size(), 2u);
}

// These helpers turn the result of a typed lookup into the key's own error and keep the original
// failure as the cause.
TEST(KeyErrors, TypedLookupFailuresBecomeKeyErrors) {
    auto boolean = invalid_boolean(
        tree::Core::symlinks, std::unexpected(error::make_error(error::Message("not a boolean"))));
    ASSERT_FALSE(boolean);
    EXPECT_EQ(top_message(boolean.error()).text(), "Invalid boolean");
    EXPECT_EQ(attribute_text(top_message(boolean.error()), "key"), "\"core.symlinks\"");

    // The integer was already read as signed, so only the conversion can fail: -1 has no unsigned
    // form, and the refused number is kept as the input.
    auto negative = unsigned_from_integer(tree::Fsmonitor::start_timeout, std::int64_t{-1});
    ASSERT_FALSE(negative);
    EXPECT_EQ(top_message(negative.error()).text(), "Could not parse an unsigned integer");
    EXPECT_EQ(attribute_text(top_message(negative.error()), "input"), "-1");
    EXPECT_EQ(negative.error().one_line(),
              "Could not parse an unsigned integer, input=-1, key=\"fsmonitor.startTimeout\": "
              "number too small to fit in target type");

    // Zero is the smallest number that converts.
    EXPECT_EQ(unsigned_from_integer(tree::Fsmonitor::start_timeout, std::int64_t{0}).value(), 0u);
    // An unset key is no failure: the result succeeds and holds nullopt, so callers can tell a
    // missing value from a bad one.
    EXPECT_EQ(unsigned_from_integer(tree::Fsmonitor::start_timeout, std::nullopt).value(),
              std::nullopt);
}

} // namespace
} // namespace zev::repository
