/*
 * Compares two ways to get the packed references under a prefix: reading just the matching range
 * of the file, and opening the whole buffer and iterating it. Both results are drained into text
 * lines, errors included, so that equal lists mean equal references and equal reports. The table
 * covers chosen edge cases and also states when the ranged read must decline, leaving the work to
 * the whole read. The random test then compares both ways on many generated files and prefixes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "ref/packed_buffer.hpp"
#include "ref/packed_range.hpp"
#include "ref/support.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "utils/random.hpp"

namespace zev::ref {
namespace {

using namespace zev::ref::testing;
using zev::testing::TempDir;
using zev::testing::write_file;

const std::string kId = id40('1');
const std::string kSorted = kSortedHeader;
const std::string kReplace = "refs/replace/";

std::string rec(const std::string& name) {
    return kId + " " + name + "\n";
}

// Many tags around the place where replacement references sort.
std::string many(bool with_replacement) {
    std::string text = kSorted + rec("refs/heads/main") + rec("refs/remotes/o/x");
    if (with_replacement) {
        text += rec(kReplace + kId) + "^" + kId + "\n";
    }
    // With these 20000 tags the file grows to about 2 MB, so a small range shows that the search
    // really narrowed the file down.
    for (int i = 0; i < 20000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "refs/tags/t%06d", i);
        text += rec(name) + "^" + kId + "\n";
    }
    return text;
}

// What iterating the whole buffer under `prefix` yields, as the ordinary
// read gives it; none when the buffer cannot be opened.
std::optional<std::vector<std::string>> whole(const std::string& path, const std::string& prefix) {
    auto buffer = PackedBuffer::open(path, hash::HashKind::Sha1);
    if (!buffer) {
        return std::nullopt;
    }
    // A missing file opens successfully but without a buffer. It counts as an empty list, unlike a
    // failed open, which gives none.
    if (!*buffer) {
        return std::vector<std::string>{};
    }
    auto iter = (*buffer)->iter_prefixed(prefix);
    if (!iter) {
        return std::nullopt;
    }
    return drain(std::move(*iter));
}

std::vector<std::string> ranged(const PackedRange& range, const std::string& prefix) {
    // The kept bytes carry no header, so they go straight to the iterator, with the same prefix
    // that chose the range.
    auto iter = PackedIter::create(range.records, hash::HashKind::Sha1, prefix);
    EXPECT_TRUE(iter) << iter.error().report();
    return iter ? drain(std::move(*iter)) : std::vector<std::string>{};
}

// Range means the positioned read gave a result, which may be empty; Whole means it gave none and
// the caller has to read the whole file.
enum class Read { Range, Whole };

struct RangeCase {
    const char* name;
    // None: no file at all.
    std::optional<std::string> content;
    // With Whole the test stops after checking that no range came back, so the item count of such
    // a case is not compared.
    Read read;
    // Records (or errors) under "refs/replace/".
    std::size_t items;
};

void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << c.name;
}

class PackedRangeRead : public ::testing::TestWithParam<RangeCase> {};

// The range holds exactly what an iteration of the whole buffer visits.
TEST_P(PackedRangeRead, GivesWhatTheWholeBufferGives) {
    const RangeCase& c = GetParam();
    TempDir tree;
    std::string path = tree / "packed-refs";
    if (c.content) {
        write_file(path, *c.content);
    }
    auto range = read_packed_range(path, hash::HashKind::Sha1, kReplace);
    // A missing file still yields a range, an empty one, since there is nothing the whole read
    // could add.
    ASSERT_EQ(range.has_value(), c.read == Read::Range);
    auto expected = whole(path, kReplace);
    if (range) {
        ASSERT_TRUE(expected);
        EXPECT_EQ(ranged(*range, kReplace), *expected);
        EXPECT_EQ(expected->size(), c.items);
        // Only the range is kept, never the records around it.
        EXPECT_LT(range->records.size(), 200u);
    }
}

// MalformedInside counts 3 items: two references and the error for the line between them. Its
// range is also the longest, 95 + 8 + 95 = 198 bytes, just below the limit of 200 in the test, so
// a longer case needs a higher limit. SortedLastWithoutNewline expects 0 because a record without
// a line end is malformed and does not match the prefix.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackedRangeRead,
    ::testing::Values(
        RangeCase{"NoFile", std::nullopt, Read::Range, 0},
        RangeCase{"SortedWithout", kSorted + rec("refs/heads/main") + rec("refs/tags/v1"),
                  Read::Range, 0},
        RangeCase{"SortedOnlyBefore", kSorted + rec("refs/heads/main"), Read::Range, 0},
        RangeCase{"SortedOnlyAfter", kSorted + rec("refs/tags/v1"), Read::Range, 0},
        RangeCase{"SortedHeaderOnly", kSorted, Read::Range, 0},
        RangeCase{"SortedFirst", kSorted + rec(kReplace + kId) + rec("refs/tags/a"), Read::Range,
                  1},
        RangeCase{"SortedLast", kSorted + rec("refs/heads/a") + rec(kReplace + kId), Read::Range,
                  1},
        RangeCase{"SortedLastWithoutNewline",
                  kSorted + rec("refs/heads/a") + kId + " " + kReplace + kId, Read::Range, 0},
        RangeCase{"PeeledLinesAround",
                  kSorted + rec("refs/heads/a") + "^" + kId + "\n" + rec(kReplace + kId) + "^" +
                      kId + "\n" + rec("refs/tags/b"),
                  Read::Range, 1},
        RangeCase{"ManyWithout", many(false), Read::Range, 0},
        RangeCase{"ManyWith", many(true), Read::Range, 1},
        // A malformed line with a blank before the prefix used to end a
        // search too early.
        RangeCase{"MalformedWithBlankBefore",
                  kSorted + rec("refs/heads/a") + "abc refs/zzz\n" + rec(kReplace + kId) +
                      rec("refs/tags/b"),
                  Read::Range, 1},
        RangeCase{"MalformedInside",
                  kSorted + rec(kReplace + id40('2')) + "garbage\n" + rec(kReplace + kId) +
                      rec("refs/tags/b"),
                  Read::Range, 3},
        RangeCase{"MalformedAfter",
                  kSorted + rec(kReplace + kId) + rec("refs/tags/b") + "garbage\n", Read::Range, 1},
        RangeCase{"LineWithoutBlank", kSorted + "garbage\n", Read::Range, 0},
        RangeCase{"Unsorted", "# pack-refs with: peeled \n" + rec("refs/heads/main"), Read::Whole,
                  0},
        RangeCase{"NoHeader", rec("refs/heads/main"), Read::Whole, 0},
        RangeCase{"Empty", "", Read::Whole, 0},
        RangeCase{"BrokenHeader", "# broken\n" + rec("refs/heads/main"), Read::Whole, 0},
        // Lines too long to search in a few pages go to the whole read.
        RangeCase{"HugeLine",
                  kSorted + rec("refs/heads/a") + std::string(4 << 20, 'x') + "\n" +
                      rec(kReplace + kId),
                  Read::Whole, 0}),
    [](const ::testing::TestParamInfo<RangeCase>& param) { return std::string(param.param.name); });

// Random sorted files with broken, peeled and CRLF lines: the positioned
// search starts where the search over the whole buffer starts, whatever the
// prefix.
TEST(PackedRangeRandom, AgreesWithTheWholeBuffer) {
    // The fixed seed lets a failing round come back when the same build runs again.
    utils::WyRand random(20261217);
    // Besides whole directories, these include a prefix that ends inside a name, one that sorts
    // after the generated names and one that sorts before them.
    const std::vector<std::string> prefixes = {
        "refs/replace/", "refs/heads/", "refs/heads/b", "refs/tags/", "refs/", "refs/zzz/", "a"};
    TempDir tree;
    std::string path = tree / "packed-refs";
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> names;
        std::size_t count = random.next() % 40;
        for (std::size_t i = 0; i < count; ++i) {
            static const char* kDirs[] = {"refs/heads/", "refs/replace/", "refs/tags/",
                                          "refs/heads/b/"};
            // A name is one letter repeated 1 to 30 times below a random directory, so duplicates
            // and names that are prefixes of others turn up.
            names.push_back(std::string(kDirs[random.next() % 4]) +
                            std::string(1 + random.next() % 30, char('a' + random.next() % 26)));
        }
        // The header promises byte order and the search depends on it, so the names are sorted
        // before any record is written.
        std::sort(names.begin(), names.end());
        std::string text = kSorted;
        for (const std::string& name : names) {
            // Of eight equally likely draws, 0 gives a record with a short id, 1 a CRLF line end,
            // 2 a peeled line and 3 a junk line ahead of a good record; 4 to 7 give a plain
            // record.
            switch (random.next() % 8) {
            case 0:
                text += "abc " + name + "\n";
                break;
            case 1:
                text += kId + " " + name + "\r\n";
                break;
            case 2:
                text += rec(name) + "^" + kId + "\n";
                break;
            case 3:
                // The length runs from 0 to 8999, so the junk can be an empty line or one of
                // several thousand bytes. Even the longest must still be searched by position,
                // unlike the 4 MiB line of the HugeLine case.
                text += std::string(random.next() % 9000, 'y') + "\n";
                [[fallthrough]];
            default:
                text += rec(name);
            }
        }
        write_file(path, text);
        for (const std::string& prefix : prefixes) {
            auto range = read_packed_range(path, hash::HashKind::Sha1, prefix);
            ASSERT_TRUE(range) << text;
            auto expected = whole(path, prefix);
            ASSERT_TRUE(expected);
            ASSERT_EQ(ranged(*range, prefix), *expected) << prefix << "\n" << text;
        }
    }
}

} // namespace
} // namespace zev::ref
