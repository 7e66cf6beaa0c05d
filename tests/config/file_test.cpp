/*
 * Checks the bookkeeping of File: section ids, the order of sections in the text, and the table
 * that finds ids by name. Parsing numbers the sections from 0, and sections added or appended
 * later take the next free numbers, so after an insertion the order and the ids differ. Most tests
 * build files from short texts, append, remove or add sections, then compare ids, listed entries
 * and written text. The rest cover span arithmetic, newline detection, value names and the
 * defaults of metadata.
 */
#include <gtest/gtest.h>

#include "config/file/file.hpp"
#include "config/file/value_name.hpp"
#include "config/parse/copy.hpp"
#include "error/message.hpp"
#include "support/config_listing.hpp"
#include "test_files.hpp"

namespace zev::config {
namespace {

using testing::file_from;
using testing::meta_for;
using zev::testing::list_z;
using zev::testing::write_text;

// Unwraps the ids in their given order, so that a whole list can be compared with plain numbers in
// one expectation.
std::vector<std::uint64_t> ids_of(std::span<const SectionId> ids) {
    std::vector<std::uint64_t> out;
    for (SectionId id : ids) {
        out.push_back(id.value);
    }
    return out;
}

TEST(FileModel, SectionNamesShareOneEntryWhateverTheirCase) {
    File file = file_from("[Core]\n[core]\n[remote \"Origin\"]\n[remote \"origin\"]\n[REMOTE]\n");
    const SectionLookupEntry* core = file.lookup_entry("CORE");
    ASSERT_NE(core, nullptr);
    // The entry keeps the spelling met first, while the lookup ignores case.
    EXPECT_EQ(core->name, "Core");
    EXPECT_EQ(ids_of(core->ids), (std::vector<std::uint64_t>{0, 1}));
    const SectionLookupEntry* remote = file.lookup_entry("remote");
    ASSERT_NE(remote, nullptr);
    // Under one section name the subsections are told apart by case, so "Origin" and "origin" have
    // a list each.
    EXPECT_EQ(remote->subsections.size(), 2u);
    EXPECT_EQ(ids_of(remote->subsections.at("Origin")), (std::vector<std::uint64_t>{2}));
    EXPECT_EQ(ids_of(remote->subsections.at("origin")), (std::vector<std::uint64_t>{3}));
    // This list holds just the sections without a subsection, here [REMOTE] with id 4; ids 2 and 3
    // are found through the subsections.
    EXPECT_EQ(ids_of(remote->ids), (std::vector<std::uint64_t>{4}));
}

TEST(FileModel, RemovingTheLastSectionOfANameDropsTheNameAndNeverReusesItsId) {
    File file = file_from("[a]\nx = 1\n[b \"s\"]\ny = 2\n");
    auto removed = file.remove_section_by_id(SectionId{1});
    ASSERT_TRUE(removed.has_value());
    // With its last section gone the name has no entry at all, so callers get null and not an
    // entry with empty lists.
    EXPECT_EQ(file.lookup_entry("b"), nullptr);
    // The detached section reads from a buffer of its own.
    EXPECT_EQ(removed->section.header().name_text(removed->backing), "b");
    EXPECT_EQ(removed->section.header().subsection_text(removed->backing), "s");
    EXPECT_EQ(removed->section.events().back().text(removed->backing), "\n");
    // The id no longer names a section, so a second removal reports that nothing was removed.
    EXPECT_FALSE(file.remove_section_by_id(SectionId{1}).has_value());
    auto added = file.new_section("b", std::nullopt, file.shared_meta());
    ASSERT_TRUE(added.has_value());
    // Id 1 is free but stays retired; the new section gets 2, so an old id held by a caller cannot
    // come to mean another section.
    EXPECT_EQ(added->id(), SectionId{2});
    EXPECT_EQ(ids_of(file.section_order()), (std::vector<std::uint64_t>{0, 2}));
}

TEST(FileModel, AppendInsertsANewlineBeforeFrontMatterThatNeedsOne) {
    File file = file_from("# first");
    // "# first" has no line end. Without an added newline the second comment would run on in the
    // first one's line.
    ASSERT_TRUE(file.append(file_from("# second\n")).has_value());
    EXPECT_EQ(write_text(file), "# first\n# second\n");

    File already = file_from("# first");
    // Here the appended text brings its own leading newline, so a second one would leave an empty
    // line.
    ASSERT_TRUE(already.append(file_from("\n# second\n")).has_value());
    EXPECT_EQ(write_text(already), "# first\n# second\n");

    File crlf = file_from("\r\n# first");
    ASSERT_TRUE(crlf.append(file_from("# second")).has_value());
    // The added newline follows the style of the receiving file, which is CRLF; the end of the
    // appended text stays without one.
    EXPECT_EQ(write_text(crlf), "\r\n# first\r\n# second");
}

TEST(FileModel, AppendMovesSectionsWithTheirMetadata) {
    File file = file_from("[a]\nx = 1\n", meta_for("/etc/one", Source::System));
    File other =
        file_from("# lead\n[b]\ny = 2\n[a]\nx = 3\n", meta_for("/home/u/two", Source::User));
    ASSERT_TRUE(file.append(std::move(other)).has_value());
    // The appended file numbered its sections 0 and 1 itself; here they become 1 and 2, after the
    // one already present.
    EXPECT_EQ(ids_of(file.section_order()), (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_EQ(file.section(SectionId{0})->meta().path, "/etc/one");
    EXPECT_EQ(file.section(SectionId{2})->meta().path, "/home/u/two");
    EXPECT_EQ(file.section(SectionId{2})->meta().source, Source::User);
    EXPECT_EQ(list_z(file), std::string("a.x\n1") + '\0' + "b.y\n2" + '\0' + "a.x\n3" + '\0');
    // The appended front matter keeps its place before [b], although it now stands in the middle
    // of the text.
    EXPECT_EQ(write_text(file), "[a]\nx = 1\n# lead\n[b]\ny = 2\n[a]\nx = 3\n");
    // Both [a] sections set x, and the later one in section order wins.
    EXPECT_EQ(file.raw_value_by_key("a.x"), "3");
}

TEST(FileModel, AppendAfterAnAnchorKeepsTheAppendedOrder) {
    File file = file_from("[a]\nv = outer-a\n[b]\n[a]\nv = last\n");
    File included = file_from("[a]\nv = in-1\n[a]\nv = in-2\n");
    // Sections 0 to 2 exist, so the two included ones get ids 3 and 4, but they are placed right
    // after section 0.
    ASSERT_TRUE(file.append(std::move(included), SectionId{0}).has_value());
    EXPECT_EQ(ids_of(file.section_order()), (std::vector<std::uint64_t>{0, 3, 4, 1, 2}));
    // The lookup list stays in section order, so newest-first walks see the
    // inserted sections between the first and the last [a].
    EXPECT_EQ(ids_of(file.lookup_entry("a")->ids), (std::vector<std::uint64_t>{0, 3, 4, 2}));
    EXPECT_EQ(list_z(file), std::string("a.v\nouter-a") + '\0' + "a.v\nin-1" + '\0' + "a.v\nin-2" +
                                '\0' + "a.v\nlast" + '\0');
    ASSERT_TRUE(file.remove_section_by_id(SectionId{2}).has_value());
    // With section 2 gone, the newest [a] by position is id 4, and its value shows.
    EXPECT_EQ(file.raw_value_by_key("a.v"), "in-2");
}

TEST(FileModel, SpanErrorsLeaveTheirTargetUnchanged) {
    parse::Span span{10, 5};
    // The offset is added to the start of the span: 10 plus the limit lies beyond the limit, so
    // the move is refused.
    auto moved = parse::rebase_span(span, parse::kSpanLimit);
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error().one_line(),
              "configuration data exceeds the supported span size of 4294967295 bytes");
    EXPECT_TRUE(moved.error().has_class(error::ErrorClass::validation()));
    parse::Event event = parse::Event::of(parse::EventKind::Value, span);
    // 10 plus the limit less 4 is 6 too many. The event must keep its old span on failure, not a
    // half-moved one.
    EXPECT_FALSE(parse::rebase_event(event, parse::kSpanLimit - 4).has_value());
    EXPECT_EQ(event.span, span);
    // A start exactly at the limit is still accepted, and the 5 is carried over unchanged.
    EXPECT_EQ(parse::rebase_span(span, parse::kSpanLimit - 10).value(),
              (parse::Span{parse::kSpanLimit, 5}));
}

TEST(FileModel, NewlineStyleAndEmptyBodies) {
    // A file without any newline falls back to "\n".
    EXPECT_EQ(file_from("[a]").detect_newline_style(), "\n");
    EXPECT_EQ(file_from("[a]\r\nx = 1\n").detect_newline_style(), "\r\n");
    // The first newline in the text decides, here the one before the header, not the CRLF after
    // it.
    EXPECT_EQ(file_from("\n[a]\r\n").detect_newline_style(), "\n");
    EXPECT_TRUE(file_from("[a][b]").sections_all_empty());
    // With no sections at all the answer is true as well, while the single newline after [a] in
    // the next line already counts as a body.
    EXPECT_TRUE(File().sections_all_empty());
    EXPECT_FALSE(file_from("[a]\n").sections_all_empty());
}

TEST(FileModel, EndsWithNewlineLooksThroughTrailingWhiteSpace) {
    File spaced = file_from("# c\n  ");
    // The two spaces after the newline are skipped in the search; a comment after the newline, as
    // in the next case, is not.
    EXPECT_TRUE(ends_with_newline(spaced.front_matter(), spaced.backing(), "\n"));
    File comment = file_from("\n# c");
    EXPECT_FALSE(ends_with_newline(comment.front_matter(), comment.backing(), "\n"));
    File crlf = file_from("\r\n");
    // The newline string asked for must be found as given, and one CRLF does not contain two line
    // feeds.
    EXPECT_FALSE(ends_with_newline(crlf.front_matter(), crlf.backing(), "\n\n"));
    // No events at all counts as ending with a newline.
    EXPECT_TRUE(ends_with_newline({}, "", "\n"));
}

TEST(ValueNames, LettersDigitsAndDashesAfterALetter) {
    EXPECT_TRUE(ValueName::try_from("a-1").has_value());
    // In turn: empty, a digit first, an underscore, a dot, and a dash first.
    for (std::string_view bad : {"", "1a", "a_b", "a.b", "-a"}) {
        auto name = ValueName::try_from(bad);
        ASSERT_FALSE(name.has_value()) << bad;
        const auto* message = dynamic_cast<const error::Message*>(&name.error().first().resolve());
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->text(), "Valid value names consist of alphanumeric characters or "
                                   "dashes, starting with an alphabetic character.");
        // The rejected name travels as an attribute beside the message, so the text is the same
        // for each bad name.
        ASSERT_NE(message->attribute("input"), nullptr);
        EXPECT_EQ(*message->attribute("input"), error::bytes_value(bad));
        EXPECT_TRUE(name.error().has_class(error::ErrorClass::validation()));
    }
}

TEST(Sources, PrintTheirVariantNames) {
    EXPECT_EQ(source_name(Source::GitInstallation), "GitInstallation");
    EXPECT_EQ(source_name(Source::EnvOverride), "EnvOverride");
    // The number is pinned, so a change to the enumerators that shifts Api fails here.
    EXPECT_EQ(static_cast<int>(Source::Api), 8);
    file::Metadata fallback;
    // Metadata built without arguments counts as coming from the API, with full trust and no path.
    EXPECT_EQ(fallback.source, Source::Api);
    EXPECT_EQ(fallback.trust, config_value::Trust::Full);
    EXPECT_FALSE(fallback.path.has_value());
}

} // namespace
} // namespace zev::config
