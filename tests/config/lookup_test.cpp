/*
 * Parses short configuration texts into a File and checks which value a lookup gives when sections
 * or keys repeat, when a filter rejects a section and when a value does not convert. The same data
 * is reached by separate name parts, by one dotted string or through a TestKey. Failed lookups go
 * through root_message, which takes the first Message out of an error so that its text and
 * attributes can be compared.
 */
#include <gtest/gtest.h>

#include "config/file/file.hpp"
#include "error/message.hpp"
#include "test_files.hpp"

namespace zev::config {
namespace {

using testing::file_from;
using testing::meta_for;
using testing::TestKey;

// Throws when the first error has another type, so a test fails with a clear text instead of using
// a null pointer. Callers pass errors held in local results, which outlive the returned reference.
const error::Message& root_message(const error::Error& error) {
    const auto* message = dynamic_cast<const error::Message*>(&error.first().resolve());
    if (message == nullptr) {
        throw std::runtime_error("the first error is no Message");
    }
    return *message;
}

TEST(Lookup, NewestSectionWinsWhateverTheNameCase) {
    File file = file_from("[a]\nx = 1\n[b]\n[A]\nx = 2\n");
    auto found = file.raw_value_filter("a", std::nullopt, "X", nullptr);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->value, "2");
    // Ids count sections from 0 in file order: [a] is 0, [b] is 1, [A] is 2.
    EXPECT_EQ(found->section, SectionId{2});
    EXPECT_EQ(file.integer_by_dotted_key("A.x", nullptr).value(), 2);
}

TEST(Lookup, KeyWithoutSeparatorDefersForRawButIsTrueForBooleans) {
    File file = file_from("[a]\nx = 1\n[a]\nx\n");
    // The newer [a] holds x without a value, so the raw lookup steps back to the older section and
    // answers 1.
    EXPECT_EQ(file.raw_value_by_key("a.x"), "1");
    EXPECT_EQ(file.boolean_by_typed_key(TestKey("a", std::nullopt, "x"), false, false).value(),
              true);
    File inside = file_from("[a]\nx = 1\nx = 2\n[b]\nx = 1\nx\n");
    EXPECT_EQ(inside.raw_value_by_key("a.x"), "2");
    // Stepping back works between sections, not inside one: the last x of [b] has no value, and x
    // = 1 above it is not taken instead.
    auto skipped = inside.raw_value_filter("b", std::nullopt, "x", nullptr);
    ASSERT_FALSE(skipped.has_value());
    EXPECT_EQ(root_message(skipped.error()).text(),
              "The key does not exist in the requested section");
    EXPECT_TRUE(skipped.error().has_class(error::ErrorClass::not_found()));
}

TEST(Lookup, FilterRejectingTheNewestSectionAnswersFromAnOlderOne) {
    File file = file_from("[core]\nx = trusted\n", meta_for("/home/u/.gitconfig"));
    // Appended sections count as newer than those already in the file, so without a filter the
    // reduced-trust value wins.
    ASSERT_TRUE(file.append(file_from("[core]\nx = untrusted\n",
                                      meta_for("/repo/.git/config", Source::Local,
                                               config_value::Trust::Reduced)))
                    .has_value());
    SectionFilter trusted_only = [](const file::Metadata& meta) {
        return meta.trust == config_value::Trust::Full;
    };
    EXPECT_EQ(file.raw_value_filter("core", std::nullopt, "x", trusted_only)->value, "trusted");
    EXPECT_EQ(file.raw_value_filter("core", std::nullopt, "x", nullptr)->value, "untrusted");
}

TEST(Lookup, SubsectionsCompareExactly) {
    File file = file_from("[remote \"origin\"]\nurl = /srv/a\n");
    EXPECT_EQ(file.raw_value_by_key("remote.origin.url"), "/srv/a");
    EXPECT_FALSE(file.raw_value_by_key("remote.Origin.url").has_value());
    // The name exists but only with a subsection, which gives a different text from the unknown
    // name below.
    auto without = file.section_ids_by_name_and_subname("remote", std::nullopt);
    ASSERT_FALSE(without.has_value());
    EXPECT_EQ(root_message(without.error()).text(), "The requested subsection does not exist");
    auto missing = file.section_ids_by_name_and_subname("branch", std::nullopt);
    EXPECT_EQ(root_message(missing.error()).text(), "The requested section does not exist");
    EXPECT_TRUE(missing.error().has_class(error::ErrorClass::not_found()));
}

TEST(Lookup, SectionsByNameMergesSubsectionsInFileOrder) {
    File file = file_from("[remote \"a\"]\n[core]\n[Remote]\n[remote \"b\"]\n");
    auto ids = file.sections_by_name("REMOTE");
    ASSERT_TRUE(ids.has_value());
    EXPECT_EQ(*ids, (std::vector<SectionId>{SectionId{0}, SectionId{2}, SectionId{3}}));
    EXPECT_FALSE(file.sections_by_name("branch").has_value());
}

TEST(Lookup, DottedKeysSplitAtTheFirstAndLastDot) {
    auto plain = DottedKey::split("core.bare");
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->section, "core");
    EXPECT_FALSE(plain->subsection.has_value());
    EXPECT_EQ(plain->key, "bare");
    auto nested = DottedKey::split("morvanel.core.shallowFile");
    EXPECT_EQ(nested->section, "morvanel");
    EXPECT_EQ(nested->subsection, "core");
    EXPECT_EQ(nested->key, "shallowFile");
    // The section ends at the first dot and the key starts after the last, so everything between
    // is the subsection, here "b.c". With "a..b" it is present but empty, unlike the absent one of
    // "core.bare".
    EXPECT_EQ(DottedKey::split("a.b.c.d")->subsection, "b.c");
    EXPECT_EQ(DottedKey::split("a..b")->subsection, "");
    EXPECT_FALSE(DottedKey::split("nodot").has_value());
    EXPECT_FALSE(DottedKey::split("a\xff.b").has_value());

    File file = file_from("[core]\nbare = yes\n[morvanel \"core\"]\nshallowFile\n");
    EXPECT_EQ(file.boolean_by_dotted_key("core.bare").value(), true);
    EXPECT_EQ(file.boolean_by_dotted_key("morvanel.core.shallowFile").value(), true);
    // A string that does not split and a key that is not there are no errors: the result succeeds
    // and holds nullopt.
    EXPECT_EQ(file.boolean_by_dotted_key("core").value(), std::nullopt);
    EXPECT_EQ(file.boolean_by_dotted_key("core.missing").value(), std::nullopt);
}

TEST(Lookup, InvalidBooleanNamesTheKeyUnlessLenient) {
    File file = file_from("[core]\nfileMode = maybe\n");
    TestKey key("core", std::nullopt, "fileMode", "GIT_TEST_FILEMODE");
    // The second argument asks for leniency and the third is the default. Lenient, the unreadable
    // "maybe" gives the default true; strict, it is an error.
    EXPECT_EQ(file.boolean_by_typed_key(key, true, true).value(), true);
    auto strict = file.boolean_by_typed_key(key, false, true);
    ASSERT_FALSE(strict.has_value());
    const error::Message& outer = root_message(strict.error());
    EXPECT_EQ(outer.text(), "Invalid boolean");
    EXPECT_EQ(*outer.attribute("key"), error::string_value("core.fileMode"));
    EXPECT_EQ(*outer.attribute("environment_override"), error::string_value("GIT_TEST_FILEMODE"));
    EXPECT_TRUE(strict.error().has_class(error::ErrorClass::validation()));
    EXPECT_NE(strict.error().report().find("Booleans need to be"), std::string::npos);
    // Without the section or the key the default answers.
    EXPECT_EQ(
        file.boolean_by_typed_key(TestKey("core", std::nullopt, "other"), false, true).value(),
        true);
    EXPECT_EQ(file.boolean_by_typed_key(TestKey("none", std::nullopt, "x"), false, false).value(),
              false);
    // The optional lookup passes the parse error on unchanged.
    auto plain = file.boolean(key);
    ASSERT_FALSE(plain.has_value());
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(root_message(plain.error()).text().rfind("Booleans need to be", 0), 0u);
}

TEST(Lookup, IntegersScaleAndPassConversionErrorsOn) {
    File file = file_from("[pack]\nwindow = 2k\nbad = 1kb\n[pack]\nwindow\n");
    TestKey window("pack", std::nullopt, "window");
    // The newer [pack] has window without a value, so 2k comes from the older one: 2 * 1024 =
    // 2048.
    EXPECT_EQ(file.integer_by_key(window, nullptr).value(), 2048);
    auto bad = file.integer_by_dotted_key("pack.bad", nullptr);
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(bad.error().has_class(error::ErrorClass::validation()));
    EXPECT_EQ(file.integer_by_dotted_key("pack.missing", nullptr).value(), std::nullopt);
    EXPECT_EQ(file.integer_by_dotted_key("nodot", nullptr).value(), std::nullopt);
}

} // namespace
} // namespace zev::config
