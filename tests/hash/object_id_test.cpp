/*
 * Checks how object ids are parsed, printed and sorted, first against fixed tables and then
 * against hashes made by a real git. Malformed text goes through ObjectId::from_hex and the whole
 * error is compared: message, node count and class. The plain tests cover the two accepted
 * lengths, letter case and sort order. The last suite creates one repository per object format and
 * passes its HEAD hash through from_hex and to_hex.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "hash/object_id.hpp"
#include "support/files.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace zev::hash {
namespace {

using zev::testing::git_ok;
using zev::testing::TempDir;

// The label becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
struct Bad {
    const char* label;
    std::string text;
    std::string message;
};

class ObjectIdFromHexFails : public ::testing::TestWithParam<Bad> {};

TEST_P(ObjectIdFromHexFails, WithTheReasonAndClass) {
    auto got = ObjectId::from_hex(GetParam().text);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().one_line(), GetParam().message);
    EXPECT_EQ(got.error().nodes().size(), 1u);
    EXPECT_TRUE(got.error().has_class(error::ErrorClass::validation()));
}

// Valid in length and digits for SHA-1 and SHA-256, so after one byte is changed that byte is the
// sole thing left to reject.
const std::string k40(40, 'a');
const std::string k64(64, 'b');

// Works on its own copy, so k40 and k64 stay intact. The length does not change, which gets the
// text past the length check; `at` must be below text.size().
std::string with_byte_at(std::string text, std::size_t at, char byte) {
    text[at] = byte;
    return text;
}

// The row of 39 'z' has both faults and expects the length message, which pins the order of the
// checks. Bytes such as '\xc3' are negative where char is signed, so a digit lookup must not index
// with a plain char.
INSTANTIATE_TEST_SUITE_P(
    Table, ObjectIdFromHexFails,
    ::testing::Values(
        Bad{"empty", "", "A hash sized 0 hexadecimal characters is invalid"},
        Bad{"newline_after_40", k40 + "\n", "A hash sized 41 hexadecimal characters is invalid"},
        Bad{"short", std::string(39, '1'), "A hash sized 39 hexadecimal characters is invalid"},
        Bad{"between", std::string(50, '1'), "A hash sized 50 hexadecimal characters is invalid"},
        Bad{"long", std::string(65, '1'), "A hash sized 65 hexadecimal characters is invalid"},
        Bad{"length_before_digits", std::string(39, 'z'),
            "A hash sized 39 hexadecimal characters is invalid"},
        Bad{"g_first", with_byte_at(k40, 0, 'g'), "Invalid character encountered"},
        Bad{"space_last", with_byte_at(k40, 39, ' '), "Invalid character encountered"},
        Bad{"high_byte", with_byte_at(k40, 17, '\xc3'), "Invalid character encountered"},
        Bad{"nul", with_byte_at(k40, 3, '\0'), "Invalid character encountered"},
        Bad{"sha256_g", with_byte_at(k64, 63, 'g'), "Invalid character encountered"},
        Bad{"sha256_high", with_byte_at(k64, 0, '\x80'), "Invalid character encountered"}),
    [](const ::testing::TestParamInfo<Bad>& param) { return std::string(param.param.label); });

TEST(ObjectId, KindFollowsLengthAndCaseDoesNotMatter) {
    auto zero = ObjectId::from_hex(std::string(40, '0')).value();
    EXPECT_EQ(zero.kind(), HashKind::Sha1);
    EXPECT_EQ(zero.digest().size(), 20u);
    EXPECT_TRUE(zero.is_null());
    EXPECT_EQ(zero, ObjectId::null(HashKind::Sha1));

    std::string mixed = "0123456789abcdefABCDEF0123456789aBcDeF01";
    auto lower = ObjectId::from_hex("0123456789abcdefabcdef0123456789abcdef01").value();
    EXPECT_EQ(ObjectId::from_hex(mixed).value(), lower);
    EXPECT_EQ(lower.to_hex(), "0123456789abcdefabcdef0123456789abcdef01");
    // Two digits make one byte, so the leading "01" is byte 0 and the trailing "01" is byte 19.
    EXPECT_EQ(lower.digest()[0], 0x01);
    EXPECT_EQ(lower.digest()[19], 0x01);

    auto long_id = ObjectId::from_hex(k64).value();
    EXPECT_EQ(long_id.kind(), HashKind::Sha256);
    EXPECT_EQ(long_id.digest().size(), 32u);
    EXPECT_EQ(long_id.to_hex(), k64);
    EXPECT_EQ(digest_length(HashKind::Sha256), 32u);
    EXPECT_EQ(hex_length(HashKind::Sha1), 40u);
}

TEST(ObjectId, OrderedByKindThenUnsignedBytes) {
    // The largest SHA-1 id still sorts before the smallest SHA-256 id: the kind is compared before
    // any byte.
    auto sha1_high = ObjectId::from_hex(std::string(40, 'f')).value();
    auto sha256_low = ObjectId::from_hex(std::string(64, '0')).value();
    // Read as signed, 0x80 would be -128 and sort before 0x7f.
    auto small = ObjectId::from_hex("7f" + std::string(38, '0')).value();
    auto big = ObjectId::from_hex("80" + std::string(38, '0')).value();
    auto last_byte = ObjectId::from_hex(std::string(38, '0') + "01").value();
    EXPECT_LT(sha1_high, sha256_low);
    EXPECT_LT(small, big);
    EXPECT_LT(last_byte, small);
    EXPECT_LT(ObjectId::null(HashKind::Sha1), last_byte);
    std::vector<ObjectId> ids = {sha256_low, big, sha1_high, small, last_byte};
    std::ranges::sort(ids);
    EXPECT_EQ(ids, (std::vector<ObjectId>{last_byte, small, big, sha1_high, sha256_low}));
}

class ObjectIdFromGit : public ::testing::TestWithParam<const char*> {};

TEST_P(ObjectIdFromGit, RevParseRoundTrips) {
    TempDir tree;
    std::string repo = tree / "repo";
    zev::testing::make_dirs(repo);
    git_ok(repo, tree.path(), {"init", "-q", std::string("--object-format=") + GetParam()});
    git_ok(repo, tree.path(), {"commit", "-q", "--allow-empty", "-m", "one"});
    // The output is used as it comes, so git_ok has to return it without the newline; 41
    // characters would be refused.
    std::string hex = git_ok(repo, tree.path(), {"rev-parse", "HEAD"});
    auto id = ObjectId::from_hex(hex);
    ASSERT_TRUE(id) << id.error().report();
    EXPECT_EQ(id->kind(),
              std::string_view(GetParam()) == "sha1" ? HashKind::Sha1 : HashKind::Sha256);
    EXPECT_EQ(id->to_hex(), hex);
    std::string upper = hex;
    // Only hexadecimal digits reach toupper here, so no negative char is passed to it.
    std::ranges::transform(upper, upper.begin(), [](char c) { return std::toupper(c); });
    EXPECT_EQ(ObjectId::from_hex(upper).value(), *id);
}

INSTANTIATE_TEST_SUITE_P(Formats, ObjectIdFromGit, ::testing::Values("sha1", "sha256"));

} // namespace
} // namespace zev::hash
