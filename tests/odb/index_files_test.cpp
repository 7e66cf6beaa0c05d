/*
 * Exercises the listing of pack indices and the matching count on hand-made directories, without
 * running git. Listing creates an object directory with an empty pack directory and fills it with
 * small dummy files. Most tests go through listed(), which also checks that count_index_files
 * agrees whenever no hash kind is given. The last tests add a multi-pack-index built by the
 * helpers, to show when it replaces the packs it names, when it is ignored and when it makes the
 * listing fail.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "midx_builder.hpp"
#include "odb/load_index/index_files.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace zev::odb::load_index {
namespace {

using zev::testing::make_dirs;
using zev::testing::TempDir;
using zev::testing::write_file;

// An entry holds either the path of an .idx file or an opened multi-pack-index. Paths are cut to
// the file name and the other case gets a fixed label, so the order of mixed entries can be
// compared.
std::vector<std::string> names_of(const std::vector<IndexFileEntry>& entries) {
    std::vector<std::string> names;
    for (const IndexFileEntry& entry : entries) {
        if (const auto* path = std::get_if<std::string>(&entry.index)) {
            names.push_back(path->substr(path->rfind('/') + 1));
        } else {
            names.push_back("<multi-pack-index>");
        }
    }
    return names;
}

class Listing : public ::testing::Test {
  protected:
    void SetUp() override { make_dirs(pack_); }
    void file(const std::string& name, std::size_t size = 1) {
        write_file(pack_ + "/" + name, std::string(size, 'x'));
    }
    // Only the .idx file takes the given size, since that is what the listing sorts by; the pack
    // always has one byte.
    void pair(const std::string& stem, std::size_t size = 1) {
        file(stem + ".idx", size);
        file(stem + ".pack");
    }
    // Keeps the order of the listing. A failed listing is recorded and gives an empty list. The
    // count is compared only without a hash kind, because a multi-pack-index can then not fold
    // several packs into one entry.
    std::vector<std::string> listed(std::optional<hash::HashKind> kind = std::nullopt) {
        auto entries = collect_index_files({objects_}, kind, std::nullopt);
        EXPECT_TRUE(entries) << entries.error().report();
        if (!entries) {
            return {};
        }
        auto names = names_of(*entries);
        if (!kind) {
            // What sizes the slot table counts exactly what the listing lists.
            auto count = count_index_files({objects_});
            EXPECT_TRUE(count) << count.error().report();
            EXPECT_EQ(count.value_or(0), names.size());
        }
        return names;
    }

    // The paths below are built from one another, so these three members must keep this order.
    TempDir tree_;
    std::string objects_ = tree_ / "objects";
    std::string pack_ = objects_ + "/pack";
};

// Only pack-2 qualifies: pack-1 has no pack, the pack of pack-3 is a directory, and the remaining
// names do not form an index with a pack beside it.
TEST_F(Listing, CountsIndexFilesWithARegularPackBesideThem) {
    file("pack-1.idx");
    pair("pack-2");
    file("pack-3.idx");
    make_dirs(pack_ + "/pack-3.pack");
    file("pack-2.keep");
    file("pack-2.rev");
    file("notidx");
    file(".idx");
    file("multi-pack-index");
    EXPECT_EQ(listed(), std::vector<std::string>{"pack-2.idx"});
}

// A linked .idx is skipped even though its target is a regular file, while a linked .pack is
// accepted. The names are sorted first because files of equal size come in directory order, which
// is unspecified.
TEST_F(Listing, SymbolicLinksCountOnlyAsTheirPack) {
    pair("target");
    ASSERT_EQ(::symlink((pack_ + "/target.idx").c_str(), (pack_ + "/pack-2.idx").c_str()), 0);
    file("pack-2.pack");
    file("pack-3.idx");
    ASSERT_EQ(::symlink((pack_ + "/target.pack").c_str(), (pack_ + "/pack-3.pack").c_str()), 0);
    auto names = listed();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"pack-3.idx", "target.idx"}));
}

// The pack is judged through its link, so a dangling link or one to a directory does not count.
// The index itself must be a regular file, which rules out the directory and the FIFO. Only the
// last extension is removed, so two.dots.idx pairs with two.dots.pack.
TEST_F(Listing, CompanionsAreJudgedByWhatTheyAre) {
    pair("plain");
    file("dangling.idx");
    ASSERT_EQ(::symlink((pack_ + "/nowhere").c_str(), (pack_ + "/dangling.pack").c_str()), 0);
    file("to-dir.idx");
    make_dirs(pack_ + "/dir");
    ASSERT_EQ(::symlink((pack_ + "/dir").c_str(), (pack_ + "/to-dir.pack").c_str()), 0);
    make_dirs(pack_ + "/dir-index.idx");
    file("dir-index.pack");
    ASSERT_EQ(::mkfifo((pack_ + "/fifo.idx").c_str(), 0600), 0);
    file("fifo.pack");
    file("only.pack");
    file("two.dots.idx");
    file("two.dots.pack");
    auto names = listed();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"plain.idx", "two.dots.idx"}));
}

TEST_F(Listing, TheCountAddsEveryDirectoryAndSkipsMissingOnes) {
    pair("a");
    pair("b");
    std::string other = tree_ / "other";
    make_dirs(other + "/pack");
    write_file(other + "/pack/c.idx", "");
    write_file(other + "/pack/c.pack", "");
    // Two pairs in the first directory, none in the missing one and one in the last give 3. Empty
    // files count as well.
    auto count = count_index_files({objects_, tree_ / "elsewhere", other});
    ASSERT_TRUE(count) << count.error().report();
    EXPECT_EQ(*count, 3u);
}

TEST_F(Listing, TheCountFailsWhereTheListingFails) {
    make_dirs(tree_ / "other");
    write_file(tree_ / "other/pack", "");
    // The NUL is appended as a one-character string because a literal would end at it. Passed to a
    // C call, such a path would stop at pack_, which exists, so the failure shows that it was not
    // cut.
    for (const std::string& dir : {tree_ / "other", pack_ + std::string(1, '\0')}) {
        auto count = count_index_files({dir});
        ASSERT_FALSE(count);
        EXPECT_EQ(count.error().to_string().rfind("Could not read pack directory", 0), 0u)
            << count.error().report();
    }
}

// The files are created out of order, so sizes 10, 20 and 30 must come from the sorting.
TEST_F(Listing, SortsBySizeKeepingTheOrderOfEqualSizes) {
    pair("big", 30);
    pair("small", 10);
    pair("middle", 20);
    EXPECT_EQ(listed(), (std::vector<std::string>{"small.idx", "middle.idx", "big.idx"}));
}

TEST_F(Listing, EntriesCarryTimeAndSize) {
    pair("p", 7);
    auto entries = collect_index_files({objects_}, std::nullopt, std::nullopt);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].size, 7u);
    EXPECT_EQ(std::get<std::string>((*entries)[0].index), pack_ + "/p.idx");
    struct stat st {};
    // The expected time comes from the file system itself, down to nanoseconds, so the test does
    // not depend on the clock.
    ASSERT_EQ(::stat((pack_ + "/p.idx").c_str(), &st), 0);
    EXPECT_EQ((*entries)[0].mtime.seconds, st.st_mtim.tv_sec);
    EXPECT_EQ((*entries)[0].mtime.nanoseconds, static_cast<std::uint32_t>(st.st_mtim.tv_nsec));
}

TEST_F(Listing, AMissingPackDirectoryContributesNothing) {
    auto entries = collect_index_files({tree_ / "elsewhere", objects_}, std::nullopt, std::nullopt);
    ASSERT_TRUE(entries) << entries.error().report();
    EXPECT_TRUE(entries->empty());
}

// A missing pack directory is skipped, but a path that exists and is not a directory is an error.
TEST_F(Listing, APackPathThatIsAFileFails) {
    make_dirs(tree_ / "other");
    write_file(tree_ / "other/pack", "");
    auto entries = collect_index_files({tree_ / "other"}, std::nullopt, std::nullopt);
    ASSERT_FALSE(entries);
    EXPECT_EQ(entries.error().to_string().rfind("Could not read pack directory", 0), 0u)
        << entries.error().report();
}

TEST_F(Listing, ADirectoryWithANulByteIsNotListedCutShort) {
    pair("p");
    // Gives the path a pack subdirectory for the case where it is cut at the NUL before the suffix
    // is added, so neither way of cutting it would fail by accident.
    make_dirs(pack_ + "/pack");
    auto entries = collect_index_files({pack_ + std::string(1, '\0')}, std::nullopt, std::nullopt);
    ASSERT_FALSE(entries);
    EXPECT_EQ(entries.error().to_string().rfind("Could not read pack directory", 0), 0u)
        << entries.error().report();
}

TEST_F(Listing, AValidMultiPackIndexStandsForThePacksItNames) {
    pair("pack-a");
    pair("pack-b");
    pair("pack-c");
    odb::testing::write_bytes(pack_ + "/multi-pack-index",
                              odb::testing::build(odb::testing::valid_midx()));
    // The index names pack-a and pack-b, so only pack-c remains beside it. It comes second because
    // its 1224 bytes sort after the one-byte pack-c.idx.
    EXPECT_EQ(listed(hash::HashKind::Sha1),
              (std::vector<std::string>{"pack-c.idx", "<multi-pack-index>"}));
    EXPECT_EQ(listed().size(), 3u);
}

TEST_F(Listing, AMultiPackIndexOfAnotherKindOrDamagedIsIgnored) {
    pair("pack-a");
    pair("pack-b");
    odb::testing::write_bytes(pack_ + "/multi-pack-index",
                              odb::testing::build(odb::testing::valid_midx()));
    EXPECT_EQ(listed(hash::HashKind::Sha256).size(), 2u);
    // At 2000 bytes the file is longer than the valid one, so it is refused for its content and
    // not its length. Both packs are then listed separately.
    odb::testing::write_bytes(pack_ + "/multi-pack-index", odb::testing::Bytes(2000, 0));
    EXPECT_EQ(listed(hash::HashKind::Sha1).size(), 2u);
}

TEST_F(Listing, AMultiPackIndexOfTooManyPacksFails) {
    std::vector<std::string> names;
    for (int i = 0; i < 65536; ++i) {
        char name[16];
        // Five hex digits with leading zeros keep the names in ascending order, from p00000 to
        // p0ffff, as the name check demands.
        std::snprintf(name, sizeof name, "p%05x", i);
        names.emplace_back(name);
    }
    auto spec = odb::testing::valid_midx();
    // The count has to match the names, or the file would be refused as damaged and ignored. Being
    // well formed, it makes the whole listing fail instead.
    spec.packs = 65536;
    spec.chunks[0].data = odb::testing::pack_names_chunk(names);
    odb::testing::write_bytes(pack_ + "/multi-pack-index", odb::testing::build(spec));
    auto entries = collect_index_files({objects_}, hash::HashKind::Sha1, std::nullopt);
    ASSERT_FALSE(entries);
    EXPECT_EQ(entries.error().to_string().rfind("Too many packs in a single multi-pack index", 0),
              0u)
        << entries.error().report();
    EXPECT_NE(entries.error().report().find("actual=65536"), std::string::npos)
        << entries.error().report();
}

} // namespace
} // namespace zev::odb::load_index
