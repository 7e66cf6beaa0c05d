/*
 * Edits a File in memory through the section handles it gives out, then compares the whole text
 * written from it, so stray spaces and line ends count as well as values. A handle comes from
 * looking up a section by name or id, or from adding a new one, and a push through it shows at
 * once in the File it came from. Reads by dotted key check that quoting, escaping and comments
 * stay out of the values, and refused names must leave the text or the section count as it was.
 */
#include <gtest/gtest.h>

#include "config/file/file.hpp"
#include "error/message.hpp"
#include "support/config_listing.hpp"
#include "test_files.hpp"

namespace zev::config {
namespace {

using testing::file_from;
using testing::TestKey;
using zev::testing::write_text;

// The first of the pair is the value pushed and also the value that must be read back; the second
// is the text expected after "key = ".
class PushedValue : public ::testing::TestWithParam<std::pair<std::string_view, std::string_view>> {
};

TEST_P(PushedValue, IsWrittenSoItReadsBackUnchanged) {
    auto [value, written] = GetParam();
    File file;
    auto section = file.section_mut_or_create_new("core", std::nullopt);
    ASSERT_TRUE(section.has_value());
    ASSERT_TRUE(section->push("key", value).has_value());
    // The File starts empty, so this also fixes the default layout: a header on its own line, a
    // tab before the key and one space on each side of the equals sign.
    EXPECT_EQ(write_text(file), "[core]\n\tkey = " + std::string(written) + "\n");
    EXPECT_EQ(file.raw_value_by_key("core.key"), value);
    // Read again from the text, too.
    EXPECT_EQ(file_from(write_text(file)).raw_value_by_key("core.key"), value);
}

// A space at either end, a comment sign or a carriage return makes the writer wrap the value in
// quotes. Quotes, tabs, newlines and backslashes are escaped and need no wrapping: a, tab, b
// becomes a\tb with a backslash and a t. An empty value still gets its separator, which tells it
// apart from a key without a value.
INSTANTIATE_TEST_SUITE_P(Values, PushedValue,
                         ::testing::Values(std::pair{" a", "\" a\""}, std::pair{"a ", "\"a \""},
                                           std::pair{"a#b", "\"a#b\""}, std::pair{"a;b", "\"a;b\""},
                                           std::pair{"say \"hi\"", "say \\\"hi\\\""},
                                           std::pair{"a\tb", "a\\tb"}, std::pair{"a\nb", "a\\nb"},
                                           std::pair{"a\\b", "a\\\\b"},
                                           std::pair{"a\rb", "\"a\rb\""}, std::pair{"", ""},
                                           std::pair{"plain", "plain"}));

TEST(Edit, KeyWithoutValueReadsAsTrue) {
    File file = file_from("[core]\n");
    auto section = file.section_mut_or_create_new("core", std::nullopt);
    ASSERT_TRUE(section->push("bare", std::nullopt).has_value());
    EXPECT_EQ(write_text(file), "[core]\n\tbare\n");
    // Without a separator there is no raw value to return, not even an empty one, yet the boolean
    // lookup takes the bare key as true.
    EXPECT_FALSE(file.raw_value_by_key("core.bare").has_value());
    EXPECT_EQ(
        file.boolean_by_typed_key(TestKey("core", std::nullopt, "bare"), false, false).value(),
        true);
}

TEST(Edit, CommentsGoOnTheLineOrTheNextOne) {
    File file;
    auto section = file.section_mut_or_create_new("a", std::nullopt);
    ASSERT_TRUE(section->push("x", "x", "from TERM").has_value());
    ASSERT_TRUE(section->push("y", "1", "\nleading newline").has_value());
    ASSERT_TRUE(section->push("z", std::nullopt, "on its own line").has_value());
    // The comment text gets "# " before it, and the newline that leads the second comment is
    // dropped, not written. After a key without a value the comment goes on a line of its own.
    EXPECT_EQ(write_text(file), "[a]\n\tx = x # from TERM\n\ty = 1 # leading newline\n"
                                "\tz\n # on its own line\n");
    EXPECT_EQ(file.raw_value_by_key("a.x"), "x");
    EXPECT_EQ(file.raw_value_by_key("a.y"), "1");
}

TEST(Edit, SpacingFollowsTheSectionsFirstKey) {
    File file = file_from("[a]\n  x=1\n[b]\n\ty =  2\n[c]\n");
    // Ids count sections in text order from 0, so [a] is 0, [b] is 1 and [c] is 2.
    auto tight = file.section_mut_by_id(SectionId{0}, "\n");
    ASSERT_TRUE(tight.has_value());
    EXPECT_EQ(tight->indentation(), "  ");
    // No space around the separator is reported as nullopt, not as an empty string; the push below
    // therefore writes "new=v" after the two spaces taken from x.
    EXPECT_EQ(tight->space_before_separator(), std::nullopt);
    EXPECT_EQ(tight->space_after_separator(), std::nullopt);
    ASSERT_TRUE(tight->push("new", "v").has_value());
    auto wide = file.section_mut_by_id(SectionId{1}, "\n");
    EXPECT_EQ(wide->space_before_separator(), " ");
    EXPECT_EQ(wide->space_after_separator(), "  ");
    // [c] has no key to copy from, so the defaults apply: a tab, and one space on each side.
    auto empty = file.section_mut_by_id(SectionId{2}, "\n");
    EXPECT_EQ(empty->indentation(), "\t");
    EXPECT_EQ(empty->space_before_separator(), " ");
    EXPECT_EQ(empty->space_after_separator(), " ");
    EXPECT_FALSE(file.section_mut_by_id(SectionId{9}, "\n").has_value());
    EXPECT_EQ(write_text(file), "[a]\n  x=1\n  new=v\n[b]\n\ty =  2\n[c]\n");
}

TEST(Edit, SectionMutOrCreateNewReusesTheNewestSection) {
    File file;
    auto first = file.section_mut_or_create_new("core", std::nullopt);
    // Section names match without regard to case, so this finds the section made above and adds
    // none.
    auto again = file.section_mut_or_create_new("CORE", std::nullopt);
    ASSERT_TRUE(first.has_value() && again.has_value());
    EXPECT_EQ(first->id(), again->id());
    EXPECT_EQ(file.section_count(), 1u);

    File two = file_from("[core]\n[core]\n[core \"sub\"]\n");
    EXPECT_EQ(two.section_mut_or_create_new("core", std::nullopt)->id(), SectionId{1});
    EXPECT_EQ(two.section_mut_or_create_new("core", "sub")->id(), SectionId{2});
    // Subsection names do match by case: "Sub" is not "sub", so a fourth section is made, with id
    // 3.
    EXPECT_EQ(two.section_mut_or_create_new("core", "Sub")->id(), SectionId{3});
}

TEST(Edit, NewSectionChecksAndEscapesItsHeader) {
    File file;
    auto quoted = file.new_section("branch", std::string("a\"b\\c"), file.shared_meta());
    ASSERT_TRUE(quoted.has_value());
    ASSERT_TRUE(quoted->push("merge", "x").has_value());
    // Only the quote and the backslash inside the subsection name are escaped in the header; the
    // lookup below takes the name unescaped.
    EXPECT_EQ(write_text(file), "[branch \"a\\\"b\\\\c\"]\n\tmerge = x\n");
    EXPECT_EQ(file.raw_value_by_key("branch.a\"b\\c.merge"), "x");

    auto newline = file.new_section("branch", std::string("a\nb"), file.shared_meta());
    ASSERT_FALSE(newline.has_value());
    EXPECT_TRUE(newline.error().has_class(error::ErrorClass::validation()));
    // rfind with position 0 can match only at the start, so this tests a prefix and lets the
    // message go on after it.
    EXPECT_EQ(newline.error().one_line().rfind("sub-section names must not contain newlines or "
                                               "null bytes",
                                               0),
              0u);
    // The length is given because a string built from the bare literal would end at the null byte.
    auto nul = file.new_section("branch", std::string("a\0b", 3), file.shared_meta());
    EXPECT_FALSE(nul.has_value());
    auto dotted = file.new_section("a.b", std::nullopt, file.shared_meta());
    ASSERT_FALSE(dotted.has_value());
    EXPECT_EQ(dotted.error().one_line().rfind("section names can only be ascii, '-'", 0), 0u);
    // The three refused headers left nothing behind; only the first section counts.
    EXPECT_EQ(file.section_count(), 1u);
}

TEST(Edit, InvalidKeyNamesAppendNothing) {
    File file = file_from("[a]\nx = 1\n");
    auto section = file.section_mut_or_create_new("a", std::nullopt);
    // Taken after the section lookup, so the comparison below covers the two pushes alone.
    std::string before = write_text(file);
    EXPECT_FALSE(section->push("bad_name", "v").has_value());
    EXPECT_FALSE(section->push("", "v").has_value());
    EXPECT_EQ(write_text(file), before);
}

TEST(Edit, NewSectionsCarryTheirMetadata) {
    File file;
    auto meta = testing::meta_for("/env", Source::EnvOverride);
    auto section = file.new_section("core", std::nullopt, meta);
    ASSERT_TRUE(section.has_value());
    // The section keeps the metadata passed in with it, which may differ from that of the File.
    EXPECT_EQ(file.section(section->id())->meta().source, Source::EnvOverride);
}

} // namespace
} // namespace zev::config
