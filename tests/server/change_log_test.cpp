/*
 * Exercises ChangeLog as a bounded history that clients read by token: record() appends a path,
 * token() names the current epoch and sequence, parse_token() turns a token back into a sequence,
 * and build_reply() lists what was recorded after it. A token the log cannot serve becomes
 * std::nullopt, and build_reply() answers that with "/" in place of a list. The log tests call
 * reset() before recording, because a new log is at epoch 0 and the tokens spelled out here name
 * epoch 1 or later. The last part checks strip_root(), which makes a path relative to a root.
 */
#include "server/change_log.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "server/strip_root.hpp"
#include "support/print_fields.hpp"

namespace zev::server {
namespace {

// A fixed id lets the tests write whole tokens by hand.
const std::string kInstance(32, '0');

// Every part is terminated, the last one included: {"t", "a"} becomes t, NUL, a, NUL. Plain
// literals could not express this, since converting one to std::string stops at the first NUL.
std::string nul_joined(std::initializer_list<std::string> parts) {
    std::string out;
    for (const auto& part : parts) {
        out += part;
        out.push_back('\0');
    }
    return out;
}

// The costs are 48 plus the size of the path's buffer. "a/b" has 3 bytes, giving 51. "a/b/"
// doubles those 3 to 6, which is raised to the minimum of 8, giving 56.
TEST(ChangeCost, PlainAndDirectoryForms) {
    EXPECT_EQ(change_cost("a/b"), 51u);
    // The plain buffer doubled to fit the slash, at least 8 bytes.
    EXPECT_EQ(change_cost("a/b/"), 56u);
    // Here the doubled buffer is above the minimum: 5 bytes before the slash become 10, giving 58.
    EXPECT_EQ(change_cost("abcde/"), 58u);
}

TEST(NewInstanceId, ThirtyTwoLowerCaseHexDigitsAndFresh) {
    auto first = new_instance_id();
    auto second = new_instance_id();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), 32u);
    EXPECT_EQ(first->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(*first, *second);
}

// Three resets lead to epoch 3 and seventeen records to sequence 17, which together form the
// "-3:17" at the end.
TEST(ChangeLog, TokenFormat) {
    ChangeLog log(kInstance);
    log.reset();
    log.reset();
    log.reset();
    utils::Instant now = utils::Clock::now();
    for (int i = 0; i < 17; ++i) {
        log.record("p" + std::to_string(i), now);
    }
    EXPECT_EQ(log.token(), "zev:" + kInstance + "-3:17");
}

// The token is taken at sequence 1, after "old", so that path is left out. "b" was recorded twice
// but is listed once, and "a" sorts before "a/" because it is a prefix of it. The reply opens with
// the current token, which the client sends next time.
TEST(ChangeLog, ReplyListsDistinctPathsAfterTheTokenInByteOrder) {
    ChangeLog log(kInstance);
    log.reset();
    utils::Instant now = utils::Clock::now();
    log.record("old", now);
    std::string token = log.token();
    log.record("b", now);
    log.record("a/\xc3\xa9", now);
    log.record("b", now);
    log.record("a/", now);
    log.record("a", now);
    auto since = log.parse_token(token);
    ASSERT_EQ(since, 1u);
    EXPECT_EQ(log.build_reply(since), nul_joined({log.token(), "a", "a/", "a/\xc3\xa9", "b"}));
}

// Being up to date is different from being refused: the reply is the token alone, without a "/".
TEST(ChangeLog, CurrentTokenGetsAnEmptyList) {
    ChangeLog log(kInstance);
    log.reset();
    log.record("x", utils::Clock::now());
    auto since = log.parse_token(log.token());
    ASSERT_TRUE(since);
    EXPECT_EQ(log.build_reply(since), nul_joined({log.token()}));
}

// "/" tells Git to treat everything as possibly changed, so a client whose position is unknown
// rescans instead of missing a change.
TEST(ChangeLog, NoSequenceMeansSlash) {
    ChangeLog log(kInstance);
    log.reset();
    EXPECT_EQ(log.build_reply(std::nullopt), nul_joined({log.token(), "/"}));
}

class TokenRefused : public ::testing::TestWithParam<std::string> {};

// Ten records put the log at epoch 1, sequence 10. A token such as "5" after the prefix would be
// served, so a refusal comes from what is wrong with the parameter.
TEST_P(TokenRefused, GetsNoSequence) {
    ChangeLog log(kInstance);
    log.reset();
    utils::Instant now = utils::Clock::now();
    for (int i = 0; i < 10; ++i) {
        log.record("p", now);
    }
    EXPECT_EQ(log.parse_token(GetParam()), std::nullopt) << GetParam();
}

// The 1 is the epoch after the single reset() in the tests that use this prefix.
const std::string kPrefix = "zev:" + kInstance + "-1:";

// The sequence must be plain decimal digits without a sign, a leading zero or anything after them,
// and it must not exceed the last one: 11 is one too many after ten records. 18446744073709551616
// is 2^64, one more than 64 bits can hold, so it must be refused and not wrap to 0. The rest have
// a wrong epoch or instance, lack a part, or carry a stray byte.
INSTANTIATE_TEST_SUITE_P(Tokens, TokenRefused,
                         ::testing::Values(kPrefix + "00", kPrefix + "+5", kPrefix + "5x",
                                           kPrefix + "5\n", kPrefix + "", kPrefix + "11",
                                           kPrefix + "18446744073709551616",
                                           kPrefix + "123456789012345678901",
                                           "zev:" + kInstance + "-0:5",
                                           "zev:" + std::string(31, '0') + "1-1:5", "flush", "",
                                           kPrefix.substr(0, kPrefix.size() - 1), kPrefix + "\xff",
                                           "\xff" + kPrefix + "5"));

// Sequence 0 is the position before the first record. It can be served as long as the whole epoch
// is still in the ring.
TEST(ChangeLog, SequenceZeroIsServedWhileNothingWasDiscarded) {
    ChangeLog log(kInstance);
    log.reset();
    log.record("a", utils::Clock::now());
    EXPECT_EQ(log.parse_token(kPrefix + "0"), 0u);
    EXPECT_EQ(log.parse_token(kPrefix + "1"), 1u);
}

TEST(ChangeLog, ResetStartsANewEpochWithNoHistory) {
    ChangeLog log(kInstance);
    log.reset();
    log.record("a", utils::Clock::now());
    std::string old = log.token();
    log.reset();
    EXPECT_EQ(log.epoch(), 2u);
    EXPECT_EQ(log.last_sequence(), 0u);
    EXPECT_EQ(log.bytes_used(), 0u);
    EXPECT_TRUE(log.ring().empty());
    // The old token names epoch 1 and sequence 1. Since sequences start over, only the epoch keeps
    // it from being taken for a position in the new history.
    EXPECT_EQ(log.parse_token(old), std::nullopt);
}

TEST(ChangeLog, EntriesPastTheRetentionAreTrimmed) {
    ChangeLog log(kInstance);
    log.reset();
    utils::Instant start = utils::Clock::now();
    log.record("old", start);
    // Taken at sequence 1, between the two records, so it stands for a client that has already
    // seen "old".
    std::string before_new = log.token();
    log.record("new", start + std::chrono::seconds(200));
    std::string oldest = "zev:" + kInstance + "-1:0";

    log.trim(start + std::chrono::seconds(300));
    EXPECT_EQ(log.ring().size(), 2u); // exactly 300 s old is kept
    // "old" is now 301 s old and goes, while "new" is 101 s old and stays.
    log.trim(start + std::chrono::seconds(301));
    ASSERT_EQ(log.ring().size(), 1u);
    // This is the sequence of the last discarded entry, and so the lowest one a token may still
    // name.
    EXPECT_EQ(log.oldest_sequence(), 1u);
    EXPECT_EQ(log.bytes_used(), change_cost("new"));
    // A client older than the discarded entry gets "/"; one that saw it still gets the list.
    EXPECT_EQ(log.parse_token(oldest), std::nullopt);
    EXPECT_EQ(log.build_reply(log.parse_token(before_new)), nul_joined({log.token(), "new"}));
    // An entry recorded "later" than now counts as age 0.
    log.trim(start);
    EXPECT_EQ(log.ring().size(), 1u);
}

TEST(ChangeLog, CountLimitDiscardsTheOldest) {
    // The limits are the retention, the number of entries and the bytes. The byte limit is set far
    // too high to matter here.
    ChangeLog log(kInstance, ChangeLog::Limits{std::chrono::seconds(300), 3, 1 << 20});
    log.reset();
    utils::Instant now = utils::Clock::now();
    for (const char* p : {"a", "b", "c", "d"}) {
        log.record(p, now);
    }
    EXPECT_EQ(log.ring().size(), 3u);
    EXPECT_EQ(log.oldest_sequence(), 1u);
    EXPECT_EQ(log.ring().front().path, "b");
}

TEST(ChangeLog, ByteLimitDiscardsTheOldest) {
    // "a/b" and its like cost 51 each, so two fill the limit exactly and are kept. The third would
    // make 153, and the oldest has to go.
    ChangeLog log(kInstance, ChangeLog::Limits{std::chrono::seconds(300), 100, 2 * 51});
    log.reset();
    utils::Instant now = utils::Clock::now();
    for (const char* p : {"a/b", "c/d", "e/f"}) {
        log.record(p, now);
    }
    EXPECT_EQ(log.ring().size(), 2u);
    EXPECT_EQ(log.bytes_used(), 102u);
}

TEST(ChangeLog, OversizedPathEmptiesTheRingButLaterTokensAreServed) {
    ChangeLog log(kInstance, ChangeLog::Limits{std::chrono::seconds(300), 100, 100});
    log.reset();
    utils::Instant now = utils::Clock::now();
    log.record("a", now);
    std::string before = log.token();
    // Sixty bytes cost 108, more than the whole limit of 100, so the new entry is discarded along
    // with "a". It still uses up sequence 2, which is how clients holding sequence 1 are found to
    // have missed something.
    log.record(std::string(60, 'x'), now);
    EXPECT_EQ(log.epoch(), 1u);
    EXPECT_TRUE(log.ring().empty());
    EXPECT_EQ(log.oldest_sequence(), 2u);
    EXPECT_EQ(log.parse_token(before), std::nullopt);
    // Sequence 2 equals the oldest one that can be served, so this client gets a list again
    // without a new epoch.
    std::string after = log.token();
    log.record("b", now);
    EXPECT_EQ(log.build_reply(log.parse_token(after)), nul_joined({log.token(), "b"}));
}

struct StripCase {
    const char* path;
    const char* root;
    // Empty text means the path is the root itself, and std::nullopt means it does not lie under
    // the root.
    std::optional<std::string> stripped;
};

void PrintTo(const StripCase& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.path, c.root, c.stripped);
}

class StripRoot : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripRoot, ByComponentsByteForByte) {
    EXPECT_EQ(strip_root(GetParam().path, GetParam().root), GetParam().stripped);
}

// Repeated and trailing slashes do not count as components. "/repo/workshop" begins with the text
// of the root but its second component differs, so it is outside, as are a path in another case
// and the root's own parent.
INSTANTIATE_TEST_SUITE_P(Paths, StripRoot,
                         ::testing::Values(StripCase{"/repo/work/a/b", "/repo/work", "a/b"},
                                           StripCase{"/repo/work/a/b/", "/repo/work/", "a/b"},
                                           StripCase{"/repo//work/a", "/repo/work", "a"},
                                           StripCase{"/repo/work", "/repo/work", ""},
                                           StripCase{"/repo/workshop/a", "/repo/work",
                                                     std::nullopt},
                                           StripCase{"/Repo/WORK/a", "/repo/work", std::nullopt},
                                           StripCase{"/repo", "/repo/work", std::nullopt}));

} // namespace
} // namespace zev::server
