/*
 * Exercises WatchTable, which holds watched directories and finds them by path, by parent and
 * name, or by watch descriptor. Entries are added parent first, because add takes the parent's
 * index; an entry without a parent is given its whole path instead. Indices follow the order of
 * adding, and the large test relies on that to predict descriptors and inodes. Other tests cover
 * abandoned descriptors, widely spaced descriptors, device numbers and very long names.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <string>
#include <vector>

#include "notify/watch_table.hpp"
#include "support/print_fields.hpp"

namespace zev::notify {
namespace {

using Index = WatchTable::Index;

DirIdentity id(std::uint64_t inode, std::uint64_t device = 7) {
    return DirIdentity{.device = device, .inode = inode};
}

// A tree of 30 x 30 x 8 directories below "/w": enough entries that the
// child index grows many times over.
TEST(WatchTableTest, EveryEntryIsFoundByPathByParentAndNameAndByDescriptor) {
    WatchTable table;
    std::map<std::string, Index> entered;
    // Descriptors start at 1 and rise by one per add, while indices start at 0, so an entry's
    // descriptor is its index plus 1. The inode, entered.size() + 1, follows the same rule because
    // the entry is recorded after its add.
    int wd = 1;
    Index top = table.add(std::nullopt, "", "/w", wd++, id(1));
    entered["/w"] = top;
    std::vector<std::pair<std::string, Index>> level = {{"/w", top}};
    for (int depth = 0; depth < 3; ++depth) {
        std::vector<std::pair<std::string, Index>> next;
        // The levels hold 30, 900 and 7200 directories, 8131 entries with the top.
        int width = depth == 2 ? 8 : 30;
        for (const auto& [parent_path, parent] : level) {
            for (int i = 0; i < width; ++i) {
                std::string name = fmt::format("d{}", i);
                std::string path = parent_path + "/" + name;
                Index entry = table.add(parent, name, path, wd++, id(entered.size() + 1));
                entered[path] = entry;
                next.emplace_back(path, entry);
            }
        }
        level = std::move(next);
    }
    // Done before the lookups, so they also show that shrinking keeps contents and indices.
    table.shrink_to_fit();
    ASSERT_EQ(table.size(), entered.size());
    for (const auto& [path, entry] : entered) {
        EXPECT_EQ(table.find(path), entry) << path;
        EXPECT_EQ(table.path(entry), path);
        EXPECT_EQ(table.find_wd(static_cast<int>(entry) + 1), entry) << path;
        EXPECT_EQ(table.identity(entry).inode, entry + 1) << path;
    }
    // The misses sit right at the edges: children of d3 end at d29, those of d29 end at d7, and
    // nothing lies below d7.
    Index d3 = *table.find("/w/d3");
    EXPECT_EQ(table.find_entry(d3, "d29", "/w/d3/d29"), table.find("/w/d3/d29"));
    EXPECT_EQ(table.find_entry(d3, "d30", "/w/d3/d30"), std::nullopt);
    EXPECT_EQ(table.find("/w/d3/d29/d8"), std::nullopt);
    EXPECT_EQ(table.find("/w/d3/d29/d7/more"), std::nullopt);
    EXPECT_EQ(table.find("/w2/d3"), std::nullopt);
    // The counter now stands one past the last descriptor handed out.
    EXPECT_EQ(table.find_wd(wd), std::nullopt);
}

struct LookupCase {
    const char* name;
    const char* query;
    // The path of the entry found, or nullptr for none.
    const char* found;
};

void PrintTo(const LookupCase& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.name, c.query);
}

class WatchTableLookup : public testing::TestWithParam<LookupCase> {};

// "/" watched alone, "/tmp/w" watched below it; "/tmp/w" was watched before
// "/tmp", so it stands under its whole path.
TEST_P(WatchTableLookup, ComparesComponentByComponent) {
    WatchTable table;
    // The order of these adds matters: "/tmp/w" goes in before "/" and "/tmp" exist, so it has no
    // parent entry to hang from.
    Index w = table.add(std::nullopt, "", "/tmp/w", 1, id(1));
    Index root = table.add(std::nullopt, "", "/", 2, id(2));
    Index tmp = table.add(root, "tmp", "/tmp", 3, id(3));
    table.add(w, "sub", "/tmp/w/sub", 4, id(4));
    EXPECT_EQ(table.path(tmp), "/tmp");
    // Found from `tmp` even though it was never added as its child; the full path is passed along
    // with the parent and name.
    EXPECT_EQ(table.find_entry(tmp, "w", "/tmp/w"), w);

    const LookupCase& c = GetParam();
    auto entry = table.find(c.query);
    if (c.found == nullptr) {
        EXPECT_EQ(entry, std::nullopt);
    } else {
        ASSERT_TRUE(entry.has_value());
        // Compares the entry's own path, not the query, which may be spelled differently.
        EXPECT_EQ(table.path(*entry), c.found);
    }
}

// BelowUnwatched has a last name, "sub", that does exist under "/tmp/w", but the unwatched "other"
// between them must end the search. Relative has the same names as a watched path and still finds
// nothing without the leading slash.
INSTANTIATE_TEST_SUITE_P(
    Cases, WatchTableLookup,
    testing::Values(LookupCase{"Root", "/", "/"}, LookupCase{"RootTwice", "//", "/"},
                    LookupCase{"Child", "/tmp", "/tmp"},
                    LookupCase{"TrailingSlash", "/tmp/", "/tmp"},
                    LookupCase{"WholePath", "/tmp/w", "/tmp/w"},
                    LookupCase{"DoubledSlashes", "/tmp//w/./sub/", "/tmp/w/sub"},
                    LookupCase{"Unwatched", "/tmp/x", nullptr},
                    LookupCase{"BelowUnwatched", "/tmp/w/other/sub", nullptr},
                    LookupCase{"Relative", "tmp/w", nullptr}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(WatchTableTest, AbandonedDescriptorsAreNeitherWatchedNorUnknown) {
    WatchTable table;
    Index w = table.add(std::nullopt, "", "/w", 1, id(1));
    table.abandon(2);
    EXPECT_TRUE(table.abandoned(2));
    // An abandoned descriptor has no entry, like an unknown one; abandoned() is what tells the two
    // apart.
    EXPECT_EQ(table.find_wd(2), std::nullopt);
    EXPECT_FALSE(table.abandoned(3));
    // Handed out again for another directory.
    table.forget_abandoned(2);
    EXPECT_FALSE(table.abandoned(2));
    Index sub = table.add(w, "sub", "/w/sub", 2, id(2));
    EXPECT_EQ(table.find_wd(2), sub);
}

TEST(WatchTableTest, DescriptorsFarApartAreKeptApart) {
    WatchTable table;
    Index w = table.add(std::nullopt, "", "/w", 1, id(1));
    // Storage sized by the largest descriptor would need a billion slots here. The numbers also
    // arrive out of order, 1, then a billion, then 3, and the gap at 2 must still read as absent.
    Index far = table.add(w, "far", "/w/far", 1'000'000'000, id(2));
    Index near = table.add(w, "near", "/w/near", 3, id(3));
    table.abandon(2'000'000'000);
    EXPECT_EQ(table.find_wd(1), w);
    EXPECT_EQ(table.find_wd(1'000'000'000), far);
    EXPECT_EQ(table.find_wd(3), near);
    EXPECT_EQ(table.find_wd(2), std::nullopt);
    EXPECT_TRUE(table.abandoned(2'000'000'000));
    EXPECT_EQ(table.find_wd(-1), std::nullopt);
}

TEST(WatchTableTest, KeepsEachEntrysDevice) {
    WatchTable table;
    Index w = table.add(std::nullopt, "", "/w", 1, id(10, 1));
    // Has the same inode number as `w` on another device, so the inode alone can't identify a
    // directory.
    Index mounted = table.add(w, "m", "/w/m", 2, id(10, 2));
    // Returns to device 1 after an entry on device 2, so the device can't simply be taken from the
    // entry added before.
    Index back = table.add(w, "b", "/w/b", 3, id(11, 1));
    EXPECT_EQ(table.identity(w), id(10, 1));
    EXPECT_EQ(table.identity(mounted), id(10, 2));
    EXPECT_EQ(table.identity(back), id(11, 1));
}

TEST(WatchTableTest, NameTooLongForTheArenaStandsUnderItsWholePath) {
    WatchTable table;
    Index w = table.add(std::nullopt, "", "/w", 1, id(1));
    std::string name(70'000, 'n');
    std::string path = "/w/" + name;
    // Added with a parent and a name like any child; both the path lookup and the parent lookup
    // must still reach it.
    Index entry = table.add(w, name, path, 2, id(2));
    EXPECT_EQ(table.path(entry), path);
    EXPECT_EQ(table.find(path), entry);
    EXPECT_EQ(table.find_entry(w, name, path), entry);
}

} // namespace
} // namespace zev::notify
