/*
 * Tests two sources of random numbers in different ways. The output of fill_random and random_u64
 * cannot be predicted, so those tests look for success and for differing draws. WyRand gives a
 * fixed sequence for a given seed, so its outputs and the bounded values from below() are compared
 * exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

#include "utils/random.hpp"

namespace zev::utils {
namespace {

TEST(FillRandom, FillsTheWholeBuffer) {
    // 4 KiB of zeros after filling would be a failure to write, not chance.
    std::array<std::byte, 4096> buffer{};
    ASSERT_TRUE(fill_random(buffer).has_value());
    EXPECT_TRUE(
        std::any_of(buffer.begin(), buffer.end(), [](std::byte b) { return b != std::byte{0}; }));
    std::array<std::byte, 4096> second{};
    ASSERT_TRUE(fill_random(second).has_value());
    // Two equal buffers of 4096 random bytes are too unlikely to make this check flaky.
    EXPECT_NE(buffer, second);
}

TEST(FillRandom, EmptyBufferSucceeds) {
    EXPECT_TRUE(fill_random({}).has_value());
}

TEST(RandomU64, DrawsDiffer) {
    auto a = random_u64();
    auto b = random_u64();
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
}

TEST(WyRand, KnownOutputs) {
    WyRand zero(0);
    EXPECT_EQ(zero.next(), 0x9a45cd888d59f0d6ULL);
    EXPECT_EQ(zero.next(), 0x01445b6a189663f5ULL);
    EXPECT_EQ(zero.next(), 0x1842218b97e7a496ULL);
    WyRand seeded(42);
    EXPECT_EQ(seeded.next(), 0xca71d87c76983989ULL);
    EXPECT_EQ(seeded.next(), 0x7e5ba61552085fc6ULL);
}

TEST(WyRand, BelowUsesTheHighHalfOfTheProduct) {
    WyRand a(42);
    std::vector<std::uint64_t> drawn;
    for (int i = 0; i < 6; ++i) {
        drawn.push_back(a.below(501));
    }
    // The first output for seed 42 is 0xca71d87c76983989, about 0.7908 of 2^64. Multiplied by 501
    // and cut to the high 64 bits it gives 396; with a bound of 62 it gives 49. A remainder-based
    // reduction would break both lists.
    EXPECT_EQ(drawn, (std::vector<std::uint64_t>{396, 247, 403, 19, 271, 228}));
    WyRand b(42);
    drawn.clear();
    for (int i = 0; i < 6; ++i) {
        drawn.push_back(b.below(62));
    }
    EXPECT_EQ(drawn, (std::vector<std::uint64_t>{49, 30, 49, 2, 33, 28}));
}

TEST(WyRand, BelowStaysInRangeAndReachesEveryValue) {
    WyRand rng(7);
    std::set<std::uint64_t> seen;
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t v = rng.below(10);
        ASSERT_LT(v, 10U);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 10U);
    // With a bound of 1 the product is the draw itself, whose high half is zero.
    EXPECT_EQ(rng.below(1), 0U);
}

} // namespace
} // namespace zev::utils
