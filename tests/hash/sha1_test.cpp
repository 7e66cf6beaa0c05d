/*
 * Compares sha1() with known digests for short texts, for runs of one letter around the block
 * edges and for pairs of colliding files. The result of sha1() holds either a digest or a
 * collision error: the first suites require the digest, while the collision suite requires the
 * error and takes the digest out of it. Both go through format_sha1_hex, which has its own test
 * near the end, next to one for the error's texts. The colliding files come from the directory in
 * ZEV_SHA1DC_TEST_DIR, which the build must define.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "hash/sha1.hpp"
#include "support/print_fields.hpp"

namespace zev::hash {
namespace {

// The views point at string literals, which last for the whole run; a view of a temporary string
// would dangle by the time the test runs.
struct Known {
    std::string_view input;
    std::string_view hex;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Known.
void PrintTo(const Known& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.input, c.hex);
}

class Sha1Known : public ::testing::TestWithParam<Known> {};

TEST_P(Sha1Known, DigestText) {
    auto digest = sha1(GetParam().input);
    ASSERT_TRUE(digest);
    EXPECT_EQ(format_sha1_hex(*digest), GetParam().hex);
}

// Runs of "a" around the 64-byte block and the 56-byte room for the length:
// the padding takes one or two last blocks.
struct Run {
    std::size_t length;
    std::string_view hex;
};

class Sha1Run : public testing::TestWithParam<Run> {};

TEST_P(Sha1Run, DigestText) {
    auto digest = sha1(std::string(GetParam().length, 'a'));
    ASSERT_TRUE(digest);
    EXPECT_EQ(format_sha1_hex(*digest), GetParam().hex);
}

// Padding adds at least 9 bytes, one marker and eight for the length. 55 + 9 = 64 fits one block,
// while 56 + 9 = 65 needs a second; 119 and 120 repeat this one block later. A million bytes are
// exactly 15625 blocks before padding.
INSTANTIATE_TEST_SUITE_P(BlockEdges, Sha1Run,
                         testing::Values(Run{55, "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
                                         Run{56, "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
                                         Run{63, "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
                                         Run{64, "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
                                         Run{65, "11655326c708d70319be2610e8a57d9a5b959d3b"},
                                         Run{119, "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56"},
                                         Run{120, "f34c1488385346a55709ba056ddd08280dd4c6d6"},
                                         Run{128, "ad5b3fdbcb526778c2839d2f151ea753995e26a0"},
                                         Run{1'000'000,
                                             "34aa973cd4c4daa4f61eeb2bdbad27316534016f"}),
                         [](const testing::TestParamInfo<Run>& param_info) {
                             // The name is built from the length alone, so two rows must not share
                             // one.
                             return "a_times_" + std::to_string(param_info.param.length);
                         });

TEST(Sha1, InputAtAnOddAddressHashesAlike) {
    // Whole blocks straight from the caller's bytes, one byte past an
    // aligned start: the sanitized build stops on a misaligned word load.
    std::string shifted = "x" + std::string(128, 'a');
    // Dropping the "x" leaves 128 letters without copying them, so the digest must equal that of
    // the 128 row above.
    auto digest = sha1(std::string_view(shifted).substr(1));
    ASSERT_TRUE(digest);
    EXPECT_EQ(format_sha1_hex(*digest), "ad5b3fdbcb526778c2839d2f151ea753995e26a0");
}

// The row with an inner NUL needs its explicit length of 3, or the view would end after "a". The
// empty text hashes one block of pure padding.
INSTANTIATE_TEST_SUITE_P(
    Vectors, Sha1Known,
    testing::Values(Known{"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
                    Known{"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
                    Known{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                          "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
                    Known{std::string_view("a\0b", 3),
                          "4a3dec2d1f8245280855c42db0ee4239f917fdb8"}));

// Two different files with one SHA-1: each alone is reported as an attack,
// and both collisions name that shared digest.
struct CollidingPair {
    // File names within the vector directory, not the contents.
    std::string_view first;
    std::string_view second;
    std::string_view hex;
};

void PrintTo(const CollidingPair& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.first, c.second, c.hex);
}

// EXPECT is used because ASSERT cannot stand in a function that returns a value. A file that fails
// to open therefore gives an empty string, which the caller has to test for.
std::string test_vector(std::string_view name) {
    std::string path = std::string(ZEV_SHA1DC_TEST_DIR) + "/" + std::string(name);
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << path;
    // istreambuf_iterator yields the raw bytes; istream_iterator would skip whitespace and change
    // the digest.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Sha1Collision : public testing::TestWithParam<CollidingPair> {};

TEST_P(Sha1Collision, BothFilesAreReportedWithTheSharedDigest) {
    const CollidingPair& pair = GetParam();
    std::string first = test_vector(pair.first);
    std::string second = test_vector(pair.second);
    // These three checks make the collision meaningful: with equal sizes a missing second file is
    // caught too, and identical files would share a digest trivially.
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(first.size(), second.size());
    ASSERT_NE(first, second);
    for (const std::string& bytes : {first, second}) {
        auto digest = sha1(bytes);
        ASSERT_FALSE(digest);
        EXPECT_EQ(format_sha1_hex(digest.error().digest()), pair.hex);
    }
}

INSTANTIATE_TEST_SUITE_P(Vectors, Sha1Collision,
                         testing::Values(CollidingPair{"shattered-1.pdf", "shattered-2.pdf",
                                                       "38762cf7f55934b34d179ae6a4c80cadccbb7f0a"},
                                         CollidingPair{
                                             "sha-mbles-1.bin", "sha-mbles-2.bin",
                                             "8ac60ba76f1999a1ab70223f225aefdc78d4ddc0"}));

TEST(FormatSha1Hex, FortyLowerCaseDigits) {
    Sha1Digest zeros{};
    EXPECT_EQ(format_sha1_hex(zeros), std::string(40, '0'));
    // Holds no defined bytes until fill() sets all of them.
    Sha1Digest abab;
    abab.fill(0xAB);
    std::string expected;
    for (int i = 0; i < 20; ++i) {
        expected += "ab";
    }
    EXPECT_EQ(format_sha1_hex(abab), expected);
    std::string appended = "prefix-";
    // This overload adds to the string it is given, so the prefix must survive.
    format_sha1_hex(abab, appended);
    EXPECT_EQ(appended, "prefix-" + expected);
}

TEST(Collision, Texts) {
    Sha1Digest digest{};
    // A first byte below 0x10 shows that the leading zero is kept: "01", 36 zeros and "fe" make 40
    // digits.
    digest[0] = 0x01;
    digest[19] = 0xFE;
    Collision collision(digest);
    std::string hex = "01" + std::string(36, '0') + "fe";
    EXPECT_EQ(error::display_string(collision),
              "SHA-1 collision attack detected; digest is the colliding one");
    EXPECT_EQ(error::debug_string(collision), "Collision { digest: Digest(" + hex + ") }");
    // The flag selects the form with one field per line and a trailing comma.
    EXPECT_EQ(error::debug_string(collision, true),
              "Collision {\n    digest: Digest(" + hex + "),\n}");
    EXPECT_EQ(collision.source(), nullptr);
}

} // namespace
} // namespace zev::hash
