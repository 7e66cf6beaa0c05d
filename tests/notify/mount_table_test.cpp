/*
 * Checks how mount table text becomes a snapshot for a set of watched directories: which lines are
 * kept, when the snapshot is certified, and which input is refused with which message. Most tests
 * give literal lines to parse_mount_table and so do not depend on the host. The last ones go
 * through read_mount_table, with files of their own and once with its default source. In the watch
 * tables, the bool tells whether a directory is watched recursively.
 */
#include <gtest/gtest.h>

#include "error/message.hpp"
#include "notify/mount_table.hpp"
#include "support/print_fields.hpp"
#include "test_tree.hpp"

namespace zev::notify {
namespace {

const std::string kRootLine = "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw";
// Has one optional field, shared:7, before the dash, where kRootLine has none. It also sorts
// before kRootLine, as "25" is less than "27", which the order tests rely on.
const std::string kSrvLine = "25 27 8:2 / /srv rw,relatime shared:7 - ext4 /dev/sda2 rw";

WatchDirTable dirs(std::initializer_list<std::pair<const std::string, bool>> entries) {
    return WatchDirTable(entries);
}

// Ends the last line with a newline too, since the parser takes a table without one as truncated.
std::string table(std::initializer_list<std::string> lines) {
    std::string out;
    for (const std::string& line : lines) {
        out += line + "\n";
    }
    return out;
}

const char* kParseTop = "could not parse mount table for filesystem notification coverage";

// The content is a std::string because one case holds a NUL byte, which would cut a C string
// short.
struct BadTable {
    const char* name;
    std::string content;
    const char* detail;
};

// Found by gtest through argument-dependent lookup, so a failing case is shown by its fields
// instead of its raw bytes.
void PrintTo(const BadTable& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.name, c.content, c.detail);
}

class MountTableRejects : public ::testing::TestWithParam<BadTable> {};

// Watching "/" recursively puts every absolute mount point in scope. With a narrower watch, a bad
// line could be passed over as irrelevant and the case would prove nothing.
TEST_P(MountTableRejects, WithTheDetail) {
    auto snapshot = parse_mount_table(GetParam().content, dirs({{"/", true}}));
    ASSERT_FALSE(snapshot.has_value());
    EXPECT_EQ(snapshot.error().one_line(),
              std::string(kParseTop) + ": I/O error (InvalidData): " + GetParam().detail);
    EXPECT_TRUE(snapshot.error().has_class(error::ErrorClass::corruption()));
}

// Each case breaks one rule. FiveBeforeDash lacks the mount options, leaving 25, 27, 8:2, / and
// /srv; ExtraAfterSuper has four fields after the dash instead of three. The NUL is added as a
// one-character string because a literal would end at it. UnknownEscape is well-formed octal and
// still refused, while \040 is accepted as a space in a later test; ShortEscape has two digits
// where three are needed.
INSTANTIATE_TEST_SUITE_P(
    Tables, MountTableRejects,
    ::testing::Values(
        BadTable{"Empty", "", "empty or truncated mount table"},
        BadTable{"NoFinalNewline", kRootLine, "empty or truncated mount table"},
        BadTable{"FiveBeforeDash", table({"25 27 8:2 / /srv - ext4 /dev/sda2 rw"}),
                 "invalid mountinfo field layout"},
        BadTable{"ExtraAfterSuper", table({kSrvLine + " more"}), "invalid mountinfo field layout"},
        BadTable{"NoDash", table({"25 27 8:2 / /srv rw shared:7 ext4 /dev/sda2 rw"}),
                 "invalid mountinfo field layout"},
        BadTable{"EmptyLineInTheMiddle", table({kRootLine, "", kSrvLine}),
                 "invalid mountinfo field layout"},
        BadTable{"DoubleSpace",
                 table({"25 27 8:2 / /srv rw,relatime  shared:7 - ext4 /dev/sda2 rw"}),
                 "empty or NUL-containing mountinfo field"},
        BadTable{
            "Nul",
            table({"25 27 8:2 / /srv rw shared:7 - ext4 /dev/s" + std::string(1, '\0') + "a rw"}),
            "empty or NUL-containing mountinfo field"},
        BadTable{"Identity", table({"25 2x 8:2 / /srv rw shared:7 - ext4 /dev/sda2 rw"}),
                 "invalid mountinfo identity"},
        BadTable{"UnknownEscape", table({"25 27 8:2 / /a\\041b rw shared:7 - ext4 /dev/sda2 rw"}),
                 "invalid mountinfo path escape"},
        BadTable{"ShortEscape", table({"25 27 8:2 / /a\\04 rw shared:7 - ext4 /dev/sda2 rw"}),
                 "invalid mountinfo path escape"},
        BadTable{"RelativeMountPoint", table({"25 27 8:2 / srv rw shared:7 - ext4 /dev/sda2 rw"}),
                 "mountinfo mount point must be absolute"}),
    [](const auto& param_info) { return param_info.param.name; });

// The dash ends the optional fields, not a fixed position. Both lines of the first table are kept,
// since "/" holds /srv as much as the mount on /srv itself does.
TEST(MountTable, WellFormedLinesWithAndWithoutOptionalFields) {
    auto with = parse_mount_table(table({kRootLine, kSrvLine}), dirs({{"/srv", true}}));
    ASSERT_TRUE(with.has_value()) << with.error().report();
    EXPECT_EQ(with->lines.size(), 2u);
    auto without =
        parse_mount_table(table({kRootLine, "25 27 8:2 / /srv rw,relatime - ext4 /dev/sda2 rw"}),
                          dirs({{"/srv", true}}));
    ASSERT_TRUE(without.has_value()) << without.error().report();
    EXPECT_TRUE(without->certified);
}

TEST(MountTable, RelevanceOfMountsToWatchDirectories) {
    std::string mounts =
        table({kRootLine, "40 27 0:50 / /w rw - ext4 a rw", "41 40 0:51 / /w/x rw - ext4 b rw",
               "42 41 0:52 / /w/x/y rw - ext4 c rw", "43 27 0:53 / /home rw - ext4 d rw",
               "44 27 0:54 / /w-z rw - ext4 e rw"});
    auto flat = parse_mount_table(mounts, dirs({{"/w", false}}));
    ASSERT_TRUE(flat.has_value()) << flat.error().report();
    // A non-recursive watch only depends on the mounts that hold it.
    ASSERT_EQ(flat->lines.size(), 2u);
    EXPECT_EQ(flat->lines[0], kRootLine);
    EXPECT_EQ(flat->lines[1], "40 27 0:50 / /w rw - ext4 a rw");

    // Recursion brings in the mounts below /w, so /, /w, /w/x and /w/x/y make four. /w-z stays
    // out: it shares the text "/w" but is a sibling, so paths must be compared by whole
    // components.
    auto deep = parse_mount_table(mounts, dirs({{"/w", true}}));
    ASSERT_TRUE(deep.has_value()) << deep.error().report();
    EXPECT_EQ(deep->lines.size(), 4u);
}

// /proc, /sys and /dev lie below "/", but a watch without recursion does not reach them, and none
// of them is above or below /app. Taking "/" as recursive here would pull all three into the
// snapshot.
TEST(MountTable, RootParentIsNotUncertifiedByPseudoFilesystems) {
    std::string mounts = table({"21 27 0:20 / /proc rw,relatime - proc proc rw",
                                "22 27 0:21 / /sys rw,relatime - sysfs sysfs rw",
                                "23 27 0:6 / /dev rw,relatime - devtmpfs devtmpfs rw", kRootLine});
    // A worktree "/app": its parent "/" is watched without recursion.
    auto snapshot = parse_mount_table(mounts, dirs({{"/", false}, {"/app", true}}));
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error().report();
    EXPECT_TRUE(snapshot->certified);
    EXPECT_EQ(snapshot->lines, std::vector<std::string>{kRootLine});
}

// An uncertified type clears the flag but is no parse error. It counts below a recursive watch, as
// with nfs on /w/net, and also above it, as with sshfs on "/" holding /w; on /elsewhere it has no
// effect.
TEST(MountTable, UncertifiedTypesMatterOnlyWhenRelevant) {
    std::string nfs = "50 27 0:60 / /w/net rw - nfs server:/x rw";
    std::string sshfs = "51 27 0:61 / /elsewhere rw - fuse.sshfs host:/y rw";
    auto snapshot = parse_mount_table(table({kRootLine, sshfs}), dirs({{"/w", true}}));
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_TRUE(snapshot->certified);
    snapshot = parse_mount_table(table({kRootLine, nfs}), dirs({{"/w", true}}));
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_FALSE(snapshot->certified);
    snapshot =
        parse_mount_table(table({"52 1 0:62 / / rw - fuse.sshfs host:/ rw"}), dirs({{"/w", true}}));
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_FALSE(snapshot->certified);
}

// Decoding turns \040 into a space, so the mount "/a b" is seen to hold "/a b/c". Without it the
// line would be dropped as unrelated.
TEST(MountTable, EscapedMountPointIsDecodedForRelevanceOnly) {
    std::string spaced = "60 27 0:70 / /a\\040b rw - ext4 f rw";
    auto snapshot = parse_mount_table(table({spaced, kRootLine}), dirs({{"/a b/c", true}}));
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error().report();
    // Sorted bytewise; the raw escape is kept.
    EXPECT_EQ(snapshot->lines, (std::vector<std::string>{kRootLine, spaced}));
}

// The line ends after the filesystem type, without source and super options. Its mount point /home
// can still be read and has nothing to do with /w, so the damage does not matter.
TEST(MountTable, MalformedIrrelevantLineIsPassedOver) {
    std::string broken = "70 27 0:80 / /home rw - nfs";
    auto snapshot = parse_mount_table(table({kRootLine, broken}), dirs({{"/w", true}}));
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error().report();
    EXPECT_EQ(snapshot->lines.size(), 1u);
    // When its mount point cannot be told, the line may matter: it fails.
    auto unknown = parse_mount_table(table({kRootLine, "70 27 0:80 /"}), dirs({{"/w", true}}));
    EXPECT_FALSE(unknown.has_value());
}

// With nothing watched, no mount can be missing, so this must not end in the error that the next
// test expects.
TEST(MountTable, EmptyWatchSetGivesEmptyCertifiedSnapshot) {
    auto snapshot = parse_mount_table(table({kRootLine, kSrvLine}), {});
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_TRUE(snapshot->lines.empty());
    EXPECT_TRUE(snapshot->certified);
}

// /home does not hold /w and there is no root line. A well-formed table that leaves a watched path
// without any mount is refused, not given back as an empty snapshot.
TEST(MountTable, NoRelevantLineIsAnError) {
    auto snapshot =
        parse_mount_table(table({"43 27 0:53 / /home rw - ext4 d rw"}), dirs({{"/w", true}}));
    ASSERT_FALSE(snapshot.has_value());
    EXPECT_EQ(snapshot.error().one_line(),
              std::string(kParseTop) +
                  ": I/O error (InvalidData): mount table does not describe watched paths");
}

// Keeping duplicates means that a mount listed twice gives a different snapshot from the same
// mount listed once.
TEST(MountTable, DuplicatesStayAndOrderIsBytewise) {
    auto snapshot =
        parse_mount_table(table({kSrvLine, kRootLine, kSrvLine}), dirs({{"/srv", true}}));
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->lines, (std::vector<std::string>{kSrvLine, kSrvLine, kRootLine}));
}

TEST(MountTableFile, BudgetIsExact) {
    testing::TestTree tree;
    const std::string filler = "43 27 0:53 / /home rw - ext4 d rw\n";
    std::string content = kRootLine + "\n";
    // Stops when one more filler fits but two do not. The padding computed below is then never
    // negative, which would wrap round as an unsigned number. A filler is 34 bytes, so with 50
    // bytes left the tail gets 16 bytes of padding.
    while (content.size() + 2 * filler.size() <= kMountTableBudget) {
        content += filler;
    }
    // The last line's source field takes up what is left.
    std::string tail = filler;
    // Inserts right after the "d" and before the space behind it, so one field grows and the line
    // keeps a valid number of fields.
    tail.insert(tail.find(" d ") + 2,
                std::string(kMountTableBudget - content.size() - tail.size(), 'd'));
    content += tail;
    ASSERT_EQ(content.size(), kMountTableBudget);

    std::string exact = tree.path("exact");
    testing::write_file(exact, content);
    auto accepted = read_mount_table(dirs({{"/w", true}}), exact);
    ASSERT_TRUE(accepted.has_value()) << accepted.error().report();
    EXPECT_EQ(accepted->lines, std::vector<std::string>{kRootLine});

    std::string over = tree.path("over");
    // The extra byte also makes an empty last line, yet the error is about the budget and not the
    // layout: size is judged before content.
    testing::write_file(over, content + "\n");
    auto refused = read_mount_table(dirs({{"/w", true}}), over);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().one_line(), "mount table exceeds the certification budget");
    EXPECT_TRUE(refused.error().has_class(
        error::ErrorClass::resource_exhaustion(error::ResourceKind::AllocationLimit)));
}

// Only the start of the message is compared, as the rest describes the system error. The wording
// differs from kParseTop, so reading and parsing failures can be told apart.
TEST(MountTableFile, MissingFileIsAReadError) {
    testing::TestTree tree;
    auto snapshot = read_mount_table(dirs({{"/w", true}}), tree.path("absent"));
    ASSERT_FALSE(snapshot.has_value());
    EXPECT_TRUE(snapshot.error().one_line().starts_with(
        "could not read mount table for filesystem notification coverage: "));
    EXPECT_TRUE(snapshot.error().has_class(error::ErrorClass::not_found()));
}

// Certification is left unchecked because it depends on the filesystem that holds the host's
// temporary directory.
TEST(MountTableFile, RealMountTableDescribesATemporaryTree) {
    testing::TestTree tree;
    WatchDirTable watched = dirs({{tree.root(), true}});
    auto snapshot = read_mount_table(watched);
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error().report();
    EXPECT_FALSE(snapshot->lines.empty());
    // Read twice, the same mounts give the same snapshot.
    auto again = read_mount_table(watched);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*snapshot, *again);
}

} // namespace
} // namespace zev::notify
