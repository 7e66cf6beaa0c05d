#include <gtest/gtest.h>

#include "hash/sha1.hpp"
#include "support/print_fields.hpp"

namespace zev::hash {
namespace {

struct Known {
    std::string_view input;
    std::string_view hex;
};

void PrintTo(const Known& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.input, c.hex);
}

class Sha1Known : public ::testing::TestWithParam<Known> {};

TEST_P(Sha1Known, DigestText) {
    EXPECT_EQ(format_sha1_hex(sha1(GetParam().input)), GetParam().hex);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, Sha1Known,
    testing::Values(Known{"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
                    Known{"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
                    Known{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                          "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
                    Known{std::string_view("a\0b", 3),
                          "4a3dec2d1f8245280855c42db0ee4239f917fdb8"}));

TEST(FormatSha1Hex, FortyLowerCaseDigits) {
    Sha1Digest zeros{};
    EXPECT_EQ(format_sha1_hex(zeros), std::string(40, '0'));
    Sha1Digest abab;
    abab.fill(0xAB);
    std::string expected;
    for (int i = 0; i < 20; ++i) {
        expected += "ab";
    }
    EXPECT_EQ(format_sha1_hex(abab), expected);
    std::string appended = "prefix-";
    format_sha1_hex(abab, appended);
    EXPECT_EQ(appended, "prefix-" + expected);
}

TEST(Collision, Texts) {
    Sha1Digest digest{};
    digest[0] = 0x01;
    digest[19] = 0xFE;
    Collision collision(digest);
    std::string hex = "01" + std::string(36, '0') + "fe";
    EXPECT_EQ(error::display_string(collision),
              "SHA-1 collision attack detected; digest is the colliding one");
    EXPECT_EQ(error::debug_string(collision), "Collision { digest: Digest(" + hex + ") }");
    EXPECT_EQ(error::debug_string(collision, true),
              "Collision {\n    digest: Digest(" + hex + "),\n}");
    EXPECT_EQ(collision.source(), nullptr);
}

} // namespace
} // namespace zev::hash
