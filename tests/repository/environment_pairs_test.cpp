/*
 * Checks how GIT_CONFIG_COUNT and the numbered GIT_CONFIG_KEY_n and GIT_CONFIG_VALUE_n variables
 * become a configuration. The count decides which indexes, starting at 0, must be present, and
 * each pair is then added in order. The tests pass their variables as a map behind a lookup
 * function and compare either the resulting keys or the error's text, attributes and class.
 */
#include <gtest/gtest.h>

#include <map>

#include "repository/environment_pairs.hpp"
#include "support.hpp"

namespace zev::repository {
namespace {

using testing::attribute_text;
using testing::top_message;

// Tells an unset variable (nullopt) from one set to an empty string. The function owns the map it
// was given, so temporaries can be passed in.
EnvironmentLookup lookup_in(std::map<std::string, std::string> variables) {
    return [variables = std::move(variables)](const std::string& name) {
        auto it = variables.find(name);
        return it == variables.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
}

// Index 2 repeats the key of index 0, and the later value 6 wins. Values are taken literally: the
// outer blanks and the "#", which would need quoting in a configuration file, survive. There is no
// file behind the result, hence no path.
TEST(EnvironmentPairs, PairsBecomeKeysOfTheEnvSource) {
    auto file = config_from_environment_pairs(lookup_in({
        {"GIT_CONFIG_COUNT", "3"},
        {"GIT_CONFIG_KEY_0", "fsmonitor.startTimeout"},
        {"GIT_CONFIG_VALUE_0", "5"},
        {"GIT_CONFIG_KEY_1", "remote.origin.url"},
        {"GIT_CONFIG_VALUE_1", " spaced # and hashed "},
        {"GIT_CONFIG_KEY_2", "fsmonitor.startTimeout"},
        {"GIT_CONFIG_VALUE_2", "6"},
    }));
    ASSERT_TRUE(file) << file.error().report();
    EXPECT_EQ(file->raw_value_by_key("fsmonitor.startTimeout"), "6");
    EXPECT_EQ(file->raw_value_by_key("remote.origin.url"), " spaced # and hashed ");
    EXPECT_FALSE(file->meta().path);
    EXPECT_EQ(file->meta().source, config::Source::Env);
    EXPECT_EQ(file->meta().trust, config_value::Trust::Full);
    for (config::SectionId id : file->section_order()) {
        EXPECT_EQ(file->section(id)->meta().source, config::Source::Env);
    }
}

// Unset, empty and zero all mean that there are no pairs. So does a lone 0xff byte, which is not
// valid UTF-8 and is treated like a missing count, not like a malformed one.
TEST(EnvironmentPairs, NoCountGivesAnEmptyFile) {
    for (auto variables :
         std::vector<std::map<std::string, std::string>>{{},
                                                         {{"GIT_CONFIG_COUNT", ""}},
                                                         {{"GIT_CONFIG_COUNT", "0"}},
                                                         {{"GIT_CONFIG_COUNT", "\xff"}}}) {
        auto file = config_from_environment_pairs(lookup_in(variables));
        ASSERT_TRUE(file) << file.error().report();
        EXPECT_EQ(file->section_count(), 0u);
    }
}

// One leading plus sign is part of the accepted number syntax; a "+" without digits is refused in
// the next test.
TEST(EnvironmentPairs, PlusSignIsAccepted) {
    auto file = config_from_environment_pairs(lookup_in(
        {{"GIT_CONFIG_COUNT", "+1"}, {"GIT_CONFIG_KEY_0", "a.b"}, {"GIT_CONFIG_VALUE_0", "c"}}));
    ASSERT_TRUE(file) << file.error().report();
    EXPECT_EQ(file->raw_value_by_key("a.b"), "c");
}

// A value for GIT_CONFIG_COUNT and the text expected at the end of the error chain.
struct BadCount {
    std::string count;
    std::string cause;
};

// Blanks are not trimmed, and a minus sign is reported as an invalid digit. The last row is 2^64,
// one more than an unsigned 64-bit number can hold, so its digits are fine but its size is not.
TEST(EnvironmentPairs, CountThatIsNoNumberFails) {
    for (const BadCount& c :
         {BadCount{"-1", "invalid digit found in string"},
          BadCount{" 1", "invalid digit found in string"},
          BadCount{"1x", "invalid digit found in string"},
          BadCount{"+", "invalid digit found in string"},
          BadCount{"18446744073709551616", "number too large to fit in target type"}}) {
        auto file = config_from_environment_pairs(lookup_in({{"GIT_CONFIG_COUNT", c.count}}));
        ASSERT_FALSE(file) << c.count;
        EXPECT_EQ(file.error().one_line(), "GIT_CONFIG_COUNT was not a positive integer, input=\"" +
                                               c.count + "\": " + c.cause);
        EXPECT_EQ(attribute_text(top_message(file.error()), "input"), "\"" + c.count + "\"");
        EXPECT_TRUE(file.error().has_class(error::ErrorClass::validation()));
    }
}

// A count of 2 asks for indexes 0 and 1, so the gap is reported as number 1.
TEST(EnvironmentPairs, MissingVariablesAreNamedByIndex) {
    auto no_value = config_from_environment_pairs(lookup_in({{"GIT_CONFIG_COUNT", "2"},
                                                             {"GIT_CONFIG_KEY_0", "a.b"},
                                                             {"GIT_CONFIG_VALUE_0", "1"},
                                                             {"GIT_CONFIG_KEY_1", "a.c"}}));
    ASSERT_FALSE(no_value);
    EXPECT_EQ(no_value.error().one_line(), "GIT_CONFIG_VALUE_1 was not set");
    EXPECT_TRUE(no_value.error().has_class(error::ErrorClass::not_found()));

    // Key and value are both absent here, and the key is the one reported.
    auto no_key = config_from_environment_pairs(lookup_in({{"GIT_CONFIG_COUNT", "1"}}));
    ASSERT_FALSE(no_key);
    EXPECT_EQ(no_key.error().one_line(), "GIT_CONFIG_KEY_0 was not set");
}

// Without a dot the name cannot be split into section and key. The message names the variable, and
// the offending text travels in the "input" attribute.
TEST(EnvironmentPairs, KeyWithoutDotIsInvalid) {
    auto file = config_from_environment_pairs(lookup_in(
        {{"GIT_CONFIG_COUNT", "1"}, {"GIT_CONFIG_KEY_0", "core"}, {"GIT_CONFIG_VALUE_0", "x"}}));
    ASSERT_FALSE(file);
    EXPECT_EQ(top_message(file.error()).text(), "GIT_CONFIG_KEY_0 was set to an invalid value");
    EXPECT_EQ(attribute_text(top_message(file.error()), "input"), "\"core\"");
    EXPECT_TRUE(file.error().has_class(error::ErrorClass::validation()));
}

} // namespace
} // namespace zev::repository
