/*
 * Checks the packed-refs reader from the bottom up: the header line, a single record with its
 * optional peeled line, the iterator over records, and the buffer that finds names by binary
 * search. The two parse functions take a view and move it past what they read, and the iterator
 * goes on after a broken line. A buffer whose header says sorted keeps its bytes unparsed, so
 * broken records show up during a search or an iteration; any other content is parsed and sorted
 * when opened, so a broken record fails the open. The last tests load buffers from real files.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fmt/format.h>

#include "ref/packed_buffer.hpp"
#include "ref/packed_cell.hpp"
#include "support.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace zev::ref {
namespace {

using hash::HashKind;
using testing::drain;
using testing::id40;
using testing::kSortedHeader;
using testing::record;
using zev::testing::TempDir;
using zev::testing::write_file;

PackedBuffer buffer_of(const std::string& bytes) {
    auto buffer = PackedBuffer::from_bytes(bytes, "packed-refs", HashKind::Sha1);
    EXPECT_TRUE(buffer) << buffer.error().report();
    return std::move(*buffer);
}

// Returns the outer message and its causes on one line, or an empty string if the bytes were
// accepted after all.
std::string error_of(const std::string& bytes) {
    auto buffer = PackedBuffer::from_bytes(bytes, "packed-refs", HashKind::Sha1);
    EXPECT_FALSE(buffer);
    return buffer ? "" : buffer.error().one_line();
}

TEST(PackedHeader, SortedOnlyWithTheExactWord) {
    std::string_view sorted = "# pack-refs with: a b sorted \nrest";
    // Success moves the view behind the line end, which leaves "rest". The result has three
    // states: true for sorted, false for a valid header without that word, and none for a line
    // that is no header.
    EXPECT_EQ(parse_packed_header(sorted), true);
    EXPECT_EQ(sorted, "rest");
    std::string_view crlf = "# pack-refs with: sorted\r\nrest";
    EXPECT_EQ(parse_packed_header(crlf), true);
    EXPECT_EQ(crlf, "rest");
    // The word "unsorted" contains "sorted", so a plain substring search would wrongly report true
    // here.
    std::string_view unsorted = "# pack-refs with: peeled unsorted\n";
    EXPECT_EQ(parse_packed_header(unsorted), false);
    // A CR counts as part of a line end only when LF follows directly; the x after it makes the
    // header invalid.
    std::string_view lone_cr = "# pack-refs with: sorted\rx\n";
    EXPECT_EQ(parse_packed_header(lone_cr), std::nullopt);
    std::string_view no_end = "# pack-refs with: sorted";
    EXPECT_EQ(parse_packed_header(no_end), std::nullopt);
    std::string_view other = "# a comment\n";
    EXPECT_EQ(parse_packed_header(other), std::nullopt);
}

struct BadRecord {
    // The label becomes part of the test name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* label;
    std::string text;
};

class PackedRecordFails : public ::testing::TestWithParam<BadRecord> {};

TEST_P(PackedRecordFails, AsMalformed) {
    // The view points into the parameter, which lives longer than the test body.
    std::string_view cursor = GetParam().text;
    auto got = parse_packed_record(cursor, HashKind::Sha1);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().one_line().starts_with("Malformed packed reference"))
        << got.error().one_line();
    EXPECT_TRUE(got.error().has_class(error::ErrorClass::corruption()));
}

// Each row breaks one rule. The 64 digits are too many for Sha1, which takes 40. The name "head"
// fails because a name without a slash must be upper case, as HEAD is. The last two rows show that
// a bad peeled line fails the whole record, although its first line is fine.
INSTANTIATE_TEST_SUITE_P(
    Table, PackedRecordFails,
    ::testing::Values(BadRecord{"short", "0123 refs/heads/a\n"},
                      BadRecord{"bad_digit", "g" + id40('1').substr(1) + " refs/heads/a\n"},
                      BadRecord{"sha256_digits", std::string(64, '1') + " refs/heads/a\n"},
                      BadRecord{"no_space", id40('1') + "\trefs/heads/a\n"},
                      BadRecord{"no_line_end", id40('1') + " refs/heads/a"},
                      BadRecord{"lone_cr", id40('1') + " refs/heads/a\rb\n"},
                      BadRecord{"lowercase_onelevel", id40('1') + " head\n"},
                      BadRecord{"bad_name", id40('1') + " refs/heads/a..b\n"},
                      BadRecord{"short_peeled", id40('1') + " refs/tags/v\n^12\n"},
                      BadRecord{"peeled_no_line_end", id40('1') + " refs/tags/v\n^" + id40('2')}),
    [](const ::testing::TestParamInfo<BadRecord>& param) {
        return std::string(param.param.label);
    });

TEST(PackedRecord, CrlfPeeledAndUpperCaseDigits) {
    std::string text = std::string(40, 'A') + " refs/tags/v1\r\n^" + std::string(40, 'B') + "\r\n" +
                       id40('3') + " HEAD\n";
    std::string_view cursor = text;
    // One call takes the record together with its peeled line, so the next call starts at HEAD.
    // The hex digits stay in upper case, as they were written.
    auto first = parse_packed_record(cursor, HashKind::Sha1);
    ASSERT_TRUE(first) << first.error().report();
    EXPECT_EQ(first->name, "refs/tags/v1");
    EXPECT_EQ(first->peeled, std::string(40, 'B'));
    auto second = parse_packed_record(cursor, HashKind::Sha1);
    ASSERT_TRUE(second) << second.error().report();
    EXPECT_EQ(second->name, "HEAD");
    EXPECT_TRUE(cursor.empty());
}

TEST(PackedIter, BrokenRecordIsYieldedWithItsLineAndIterationGoesOn) {
    std::string records = record('1', "refs/heads/a") + record('2', "refs/heads/b") +
                          "garbage line\n" + record('3', "refs/heads/c");
    PackedBuffer buffer = buffer_of(kSortedHeader + records);
    auto lines = drain(buffer.iter().value());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "refs/heads/a " + id40('1'));
    EXPECT_EQ(lines[2], "error: Invalid packed reference, input=\"garbage line\", line=3: "
                        "Malformed packed reference");
    EXPECT_EQ(lines[3], "refs/heads/c " + id40('3'));
}

// A broken file may hold lines of megabytes; a report keeps only their start.
TEST(PackedIter, LongBrokenLinesAreCutInReports) {
    // A report keeps 100 bytes of the input. From this line it drops 50 of the 150 g's and all
    // 1048576 h's, so 1048626 bytes are omitted. In the header case "# " uses two of the 100
    // bytes, leaving room for 98 g's and raising the omitted count by two.
    const std::string long_line = std::string(150, 'g') + std::string(1 << 20, 'h');
    auto lines = drain(PackedIter::create(long_line + "\n", HashKind::Sha1).value());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "error: Invalid packed reference, input=\"" + std::string(100, 'g') +
                            "\" ... (" + std::to_string(50 + (1 << 20)) +
                            " bytes omitted), line=1: Malformed packed reference");
    auto header = PackedIter::create("# " + long_line + "\n", HashKind::Sha1);
    ASSERT_FALSE(header);
    EXPECT_EQ(header.error().one_line(), "Invalid packed reference header, input=\"# " +
                                             std::string(98, 'g') + "\" ... (" +
                                             std::to_string(52 + (1 << 20)) + " bytes omitted)");
}

TEST(PackedIter, BadPeeledLineYieldsTwoErrors) {
    std::string records = record('1', "refs/tags/a") + "^zz\n" + record('2', "refs/tags/b");
    auto lines = drain(PackedIter::create(records, HashKind::Sha1).value());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].starts_with("error: Invalid packed reference, input=\"" + id40('1')))
        << lines[0];
    EXPECT_EQ(lines[1],
              "error: Invalid packed reference, input=\"^zz\", line=2: Malformed packed reference");
    EXPECT_EQ(lines[2], "refs/tags/b " + id40('2'));
}

TEST(PackedIter, InvalidHeaderNamesTheFirstLine) {
    auto iter = PackedIter::create("# nothing\r\nx", HashKind::Sha1);
    ASSERT_FALSE(iter);
    // The quoted input ends before the CRLF, so no CR gets into the message.
    EXPECT_EQ(iter.error().one_line(), "Invalid packed reference header, input=\"# nothing\"");
}

TEST(PackedBuffer, UnsortedFileIsSortedStablyAndWrittenWithLf) {
    // The two records for refs/heads/a must keep their order, id 1 before id 5, which needs a
    // stable sort. A peeled line moves along with its record, and both CRLF line ends come out as
    // LF.
    std::string text = "# pack-refs with: peeled\n" + record('3', "refs/heads/b") + "^" +
                       id40('4') + "\r\n" + record('1', "refs/heads/a") + id40('5') +
                       " refs/heads/a\r\n" + record('2', "refs/heads/a-b");
    PackedBuffer buffer = buffer_of(text);
    EXPECT_EQ(buffer.records(), record('1', "refs/heads/a") + record('5', "refs/heads/a") +
                                    record('2', "refs/heads/a-b") + record('3', "refs/heads/b") +
                                    "^" + id40('4') + "\n");
    auto found = buffer.try_find_full_name("refs/heads/b").value();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->peeled, id40('4'));
}

TEST(PackedBuffer, OpenFailures) {
    EXPECT_EQ(error_of("# not a header\n"),
              "The header could not be parsed, even though first line started with '#'");
    EXPECT_EQ(error_of("# pack-refs with: sorted\r"),
              "The header could not be parsed, even though first line started with '#'");
    // After a header the iterator meets a second "#" line as a header again.
    EXPECT_EQ(error_of("# pack-refs with: peeled\n# comment\n"),
              "Could not iterate unsorted packed refs: Invalid packed reference header, "
              "input=\"# comment\"");
    // Without a header the records are parsed in order to sort them, so the missing line end of
    // the second one fails the open. Behind a sorted header such a line would go unnoticed until
    // it is read.
    EXPECT_EQ(error_of(record('1', "refs/heads/a") + id40('2') + " refs/heads/b"),
              "Invalid packed reference, input=\"" + id40('2') +
                  " refs/heads/b\", line=2: Malformed packed reference");
    // The second line is a valid header, so the iterator skips it instead of failing as it does on
    // "# comment".
    auto skipped = PackedBuffer::from_bytes("# pack-refs with: peeled\n# pack-refs with: x\n" +
                                                record('1', "refs/heads/a"),
                                            "p", HashKind::Sha1);
    ASSERT_TRUE(skipped) << skipped.error().report();
    EXPECT_EQ(skipped->records(), record('1', "refs/heads/a"));
}

TEST(PackedBuffer, EmptyFileHasNoRecords) {
    PackedBuffer buffer = buffer_of("");
    EXPECT_TRUE(drain(buffer.iter().value()).empty());
    EXPECT_EQ(buffer.try_find_full_name("refs/heads/a").value(), std::nullopt);
}

std::string many_sorted(int count) {
    std::string text = kSortedHeader;
    for (int i = 0; i < count; ++i) {
        // Four digits with leading zeros keep the names in byte order, as the header promises.
        text += record('a', fmt::format("refs/heads/b{:04}", i));
        // Every third record gets a peeled line, so a search often lands on a line that does not
        // start a record and has to step back.
        if (i % 3 == 0) {
            text += "^" + id40('c') + "\n";
        }
    }
    return text;
}

TEST(PackedBuffer, BinarySearchFindsEveryRecordAndNothingElse) {
    PackedBuffer buffer = buffer_of(many_sorted(300));
    for (int i = 0; i < 300; ++i) {
        std::string name = fmt::format("refs/heads/b{:04}", i);
        auto found = buffer.try_find_full_name(name);
        ASSERT_TRUE(found && *found) << name;
        EXPECT_EQ((*found)->name, name);
        EXPECT_EQ((*found)->peeled.has_value(), i % 3 == 0) << name;
    }
    // These names fall before the first record, after the last and between two neighbours; the
    // empty name is also asked for. Each must give a successful but empty result, not an error.
    for (std::string missing : {"refs/heads/a", "refs/heads/b0299x", "refs/heads/b", "refs/z",
                                "refs/heads/b0150/x", ""}) {
        auto found = buffer.try_find_full_name(missing);
        ASSERT_TRUE(found) << found.error().report();
        EXPECT_FALSE(*found) << missing;
    }
}

TEST(PackedBuffer, BrokenRecordReportedOnlyWhenProbedAndNameMissing) {
    // A record that cannot be read compares as the empty name.
    std::string text = kSortedHeader + std::string("broken\n") + record('1', "refs/heads/a") +
                       record('2', "refs/heads/c");
    PackedBuffer buffer = buffer_of(text);
    EXPECT_TRUE(buffer.try_find_full_name("refs/heads/c").value());
    EXPECT_TRUE(buffer.try_find_full_name("refs/heads/a").value());
    // 0 sorts before a, so the search moves to the front and meets the broken line. Since the name
    // is not found either, the result is an error: the broken record might have been the wanted
    // one.
    auto missing = buffer.try_find_full_name("refs/heads/0");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().one_line(),
              "Could not decode packed reference, name=\"refs/heads/0\": Malformed packed "
              "reference record");
    // Both good records sort after the wanted name, so the search moves towards the front, away
    // from the broken last line.
    auto elsewhere = buffer_of(kSortedHeader + record('1', "refs/heads/a") +
                               record('2', "refs/heads/c") + "broken\n")
                         .try_find_full_name("refs/heads/0");
    ASSERT_TRUE(elsewhere) << elsewhere.error().report();
    EXPECT_FALSE(*elsewhere) << "the broken record was never probed";
}

TEST(PackedBuffer, PrefixIterationStartsAtThePrefixAndStopsAfterIt) {
    std::string text = kSortedHeader + record('1', "refs/heads/a") + record('2', "refs/tags/a") +
                       "^" + id40('3') + "\n" + record('4', "refs/tags/b") +
                       record('5', "refs/tagsx");
    PackedBuffer buffer = buffer_of(text);
    // refs/tagsx shares the first nine bytes but lacks the slash, so the iteration ends there. The
    // peeled line in between belongs to refs/tags/a and does not end it.
    EXPECT_EQ(drain(buffer.iter_prefixed("refs/tags/").value()),
              (std::vector<std::string>{"refs/tags/a " + id40('2') + " ^" + id40('3'),
                                        "refs/tags/b " + id40('4')}));
    EXPECT_TRUE(drain(buffer.iter_prefixed("refs/zzz").value()).empty());
    EXPECT_EQ(drain(buffer.iter_prefixed("refs/heads/").value()).size(), 1u);
    EXPECT_EQ(drain(buffer.iter_prefixed("").value()).size(), 4u);
}

TEST(PackedBuffer, RecordStartBefore) {
    std::string records = record('1', "refs/a") + "^" + id40('2') + "\n" + record('3', "refs/b");
    std::size_t second = records.find(id40('3'));
    EXPECT_EQ(PackedBuffer::record_start_before(records, 0), 0u);
    EXPECT_EQ(PackedBuffer::record_start_before(records, 10), 0u);
    EXPECT_EQ(PackedBuffer::record_start_before(records, records.find('^') + 3), 0u);
    EXPECT_EQ(PackedBuffer::record_start_before(records, second + 5), second);
    EXPECT_EQ(PackedBuffer::record_start_before(records, records.size()), 0u);
}

TEST(PackedBufferOpen, MissingFileIsNoneAndOtherTypesFail) {
    TempDir tree;
    auto missing = PackedBuffer::open(tree / "packed-refs", HashKind::Sha1);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
    // Opening a FIFO for reading normally waits for a writer. The call has to come back with an
    // error instead.
    ASSERT_EQ(::mkfifo((tree / "fifo").c_str(), 0600), 0);
    auto fifo = PackedBuffer::open(tree / "fifo", HashKind::Sha1);
    ASSERT_FALSE(fifo);
    EXPECT_TRUE(fifo.error().one_line().starts_with("Could not open packed refs, path=\""))
        << fifo.error().one_line();
    auto directory = PackedBuffer::open(tree.path(), HashKind::Sha1);
    EXPECT_FALSE(directory);
}

TEST(PackedBufferOpen, LargeFilesAreReadWhole) {
    TempDir tree;
    std::string text = many_sorted(2000);
    // Makes sure the file is long enough for this test: 2000 records of 58 bytes and 667 peeled
    // lines of 42 give 144014 bytes, plus the header.
    ASSERT_GT(text.size(), 32769u);
    write_file(tree / "packed-refs", text);
    auto buffer = PackedBuffer::open(tree / "packed-refs", HashKind::Sha1);
    ASSERT_TRUE(buffer && *buffer);
    // Sorted input is kept byte for byte, so the records and the header add up to the file size; a
    // short read would break the sum.
    EXPECT_EQ((*buffer)->records().size() + std::string_view(kSortedHeader).size(), text.size());
    EXPECT_TRUE((*buffer)->try_find_full_name("refs/heads/b1999").value());
}

} // namespace
} // namespace zev::ref
