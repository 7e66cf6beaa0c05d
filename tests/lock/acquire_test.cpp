/*
 * Checks a lock that exists as a file named after its resource plus `.lock`. The shared fixture
 * gives each lock test its own temporary directory, and the tests take the lock by a single try or
 * within a time budget. They then judge both the returned error and what lies in the directory,
 * because the file's presence is what competing callers contend over. Refusal cases make the
 * attempt inside a user namespace and bring the verdict back as a number. Two smaller groups cover
 * the wording of a budget and the range of the jitter function.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <regex>

#include "error/message.hpp"
#include "lock/acquire.hpp"
#include "lock/jitter.hpp"
#include "support/print_fields.hpp"
#include "support/temp_dir.hpp"
#include "support/user_namespace.hpp"

namespace zev::lock {
namespace {

using namespace std::chrono_literals;

// Uses lstat, so a dangling symlink counts as present. Any lstat failure, not just a missing
// entry, reads as absent.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

class Lock : public ::testing::Test {
  protected:
    zev::testing::TempDir dir_;
    // Built from `dir_`, so it must stay declared after it: members are initialised in declaration
    // order.
    std::string resource_ = dir_ / "endpoint.ipc";
};

TEST_F(Lock, FreeLockIsTakenAndReleaseDeletesTheFile) {
    auto lock = acquire_lock(resource_, LockWaitMode{100ms});
    ASSERT_TRUE(lock.has_value()) << lock.error().report();
    EXPECT_EQ(lock->resource_path(), resource_);
    EXPECT_EQ(lock->lock_path(), resource_ + ".lock");
    EXPECT_TRUE(exists(resource_ + ".lock"));
    // Taking the lock must not create the resource itself, only the file beside it.
    EXPECT_FALSE(exists(resource_));
    release_lock(std::move(*lock));
    EXPECT_FALSE(exists(resource_ + ".lock"));
}

TEST_F(Lock, DroppingTheLockReleasesIt) {
    {
        auto lock = try_create_lock(resource_);
        ASSERT_TRUE(lock.has_value());
        // The move hands the file over to `moved`: it must survive the move and vanish at the
        // closing brace. The emptied handle inside `lock` is destroyed there too, after `moved`.
        HeldLock moved(std::move(*lock));
        EXPECT_TRUE(exists(resource_ + ".lock"));
    }
    EXPECT_FALSE(exists(resource_ + ".lock"));
}

TEST_F(Lock, HeldLockFailsAfterTheBudgetWithRetryableError) {
    auto holder = try_create_lock(resource_);
    ASSERT_TRUE(holder.has_value());

    auto lock = acquire_lock(resource_, LockWaitMode{100ms});
    ASSERT_FALSE(lock.has_value());
    const error::Error& err = lock.error();

    // Kept in a named string because the match results point into it and are read further down.
    std::string text = error::display_string(err.first().resolve());
    std::smatch match;
    ASSERT_TRUE(std::regex_match(
        text, match,
        std::regex("The lock for resource \"(.*)\" could not be obtained after 0\\.10s after "
                   "([0-9]+) attempt\\(s\\)\\. The lockfile at \"(.*)\" might need manual "
                   "deletion\\.")))
        << text;
    EXPECT_EQ(match[1].str(), resource_);
    // The number of tries within 100 ms is not fixed, so two counts pass. A changed wait schedule
    // would show up here.
    EXPECT_TRUE(match[2].str() == "7" || match[2].str() == "8") << match[2].str();
    EXPECT_EQ(match[3].str(), resource_ + ".lock");

    EXPECT_TRUE(err.has_class(error::ErrorClass::retryable()));
    const auto* message = dynamic_cast<const error::Message*>(&err.first().resolve());
    ASSERT_NE(message, nullptr);
    // The message has no class of its own, so the retryable class found above comes from elsewhere
    // in the error.
    EXPECT_FALSE(message->error_class().has_value());

    // The marker takes no number; its I/O error carries the same location.
    std::string report = err.report();
    std::regex shape(
        "The lock for resource .* deletion\\., at (src/lock/acquire\\.cpp:[0-9]+)\n\n"
        "Caused by:\n    0: I/O error \\(AlreadyExists\\), at (src/lock/acquire\\.cpp:[0-9]+)\n"
        "    1: File exists \\(os error 17\\) at path \"(.*)\"");
    ASSERT_TRUE(std::regex_match(report, match, shape)) << report;
    // Groups 1 and 2 are the locations of the message and of its cause; `match` now refers to
    // `report`, no longer to `text`.
    EXPECT_EQ(match[1].str(), match[2].str());
    EXPECT_EQ(match[3].str(), resource_ + ".lock");

    // The holder's file is untouched; the failed caller left nothing behind.
    EXPECT_TRUE(exists(resource_ + ".lock"));
    release_lock(std::move(*holder));
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(Lock, MissingDirectoryFailsAtOnceWithNotFound) {
    std::string resource = dir_.path() + "/missing/endpoint.ipc";
    // With an hour to spend, a caller that retried on a missing directory would stall the test; a
    // prompt end shows that this error is not waited on.
    auto lock = acquire_lock(resource, LockWaitMode{std::chrono::seconds(3600)});
    ASSERT_FALSE(lock.has_value());
    const error::Error& err = lock.error();
    EXPECT_EQ(error::display_string(err.first().resolve()),
              "Another IO error occurred while obtaining the lock");
    EXPECT_TRUE(err.has_class(error::ErrorClass::not_found()));
    EXPECT_FALSE(err.has_class(error::ErrorClass::retryable()));
    EXPECT_EQ(err.one_line(),
              "Another IO error occurred while obtaining the lock: I/O error (NotFound): "
              "No such file or directory (os error 2) at path \"" +
                  resource + ".lock\"");
}

struct Refusal {
    const char* name;
    // Makes the lock impossible to take in `dir`, for `resource`.
    std::function<void(const std::string& dir, const std::string& resource)> prepare;
    // The class the failure carries, and one it must not carry.
    error::ErrorClass expected;
    error::ErrorClass not_expected;
};

void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

// Lock already derives from ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class Refused : public Lock, public ::testing::WithParamInterface<Refusal> {};

// Run in a user namespace, where the superuser's file privileges do not
// reach the directory, so that root runs these cases as well.
TEST_P(Refused, FailsWithTheRightClassAndLeavesNothing) {
    GetParam().prepare(dir_.path(), resource_);
    // The verdict is a plain number: 0 for the right class, 1 if the lock was taken, 2 if the
    // expected class is missing, 3 if the excluded one is present.
    int outcome = zev::testing::in_user_namespace([&] {
        auto lock = acquire_lock(resource_, LockWaitMode{100ms});
        if (lock.has_value()) {
            return 1;
        }
        if (!lock.error().has_class(GetParam().expected)) {
            return 2;
        }
        return lock.error().has_class(GetParam().not_expected) ? 3 : 0;
    });
    ::chmod(dir_.path().c_str(), 0700);
    // The mode is already back to 0700 here, so a skipped case leaves the directory writable too.
    if (outcome == zev::testing::kNoNamespace) {
        GTEST_SKIP() << "no user namespace to drop file privileges in";
    }
    EXPECT_EQ(outcome, 0);
    // One case plants a directory at the lock path itself, so only something other than a
    // directory counts as a leftover.
    EXPECT_FALSE(exists(resource_ + ".lock") &&
                 !std::filesystem::is_directory(resource_ + ".lock"));
}

INSTANTIATE_TEST_SUITE_P(
    Permissions, Refused,
    ::testing::Values(
        Refusal{"UnwritableDirectory",
                [](const std::string& dir, const std::string&) { ::chmod(dir.c_str(), 0500); },
                error::ErrorClass::permission_denied(), error::ErrorClass::retryable()},
        Refusal{"ReadOnlyDirectory",
                [](const std::string& dir, const std::string&) { ::chmod(dir.c_str(), 0555); },
                error::ErrorClass::permission_denied(), error::ErrorClass::retryable()},
        // Taken for a lock someone holds: waited for within the budget.
        Refusal{"LockPathIsADirectory",
                [](const std::string&, const std::string& resource) {
                    std::filesystem::create_directory(resource + ".lock");
                },
                error::ErrorClass::retryable(), error::ErrorClass::permission_denied()}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Lock, SingleAttemptReportsTheIoErrorAndTheResource) {
    auto holder = try_create_lock(resource_);
    ASSERT_TRUE(holder.has_value());
    auto second = try_create_lock(resource_);
    ASSERT_FALSE(second.has_value());
    // A single try returns the I/O error next to the resource path, which comes without the
    // `.lock` suffix.
    EXPECT_EQ(second.error().error.kind(), error::IoErrorKind::AlreadyExists);
    EXPECT_EQ(second.error().resource_path, resource_);
}

TEST_F(Lock, ReleaseAfterSomeoneElseDeletedTheFileIsSilent) {
    auto lock = try_create_lock(resource_);
    ASSERT_TRUE(lock.has_value());
    std::filesystem::remove(resource_ + ".lock");
    release_lock(std::move(*lock));
    // A later owner's file must not be touched by the earlier release.
    auto again = try_create_lock(resource_);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(exists(resource_ + ".lock"));
}

TEST_F(Lock, ResourceWithNonUtf8BytesIsWrittenLossily) {
    // The byte 0xFF never occurs in valid UTF-8, yet the lock file is created under that exact
    // name.
    std::string resource = dir_.path() + "/bad\xff";
    auto holder = try_create_lock(resource);
    ASSERT_TRUE(holder.has_value());
    auto lock = acquire_lock(resource, LockWaitMode{0ms});
    ASSERT_FALSE(lock.has_value());
    std::string text = error::display_string(lock.error().first().resolve());
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement character, which stands in the message
    // for the one bad byte.
    EXPECT_NE(text.find("/bad\xEF\xBF\xBD\" could not"), std::string::npos) << text;
    EXPECT_NE(text.find("/bad\xEF\xBF\xBD.lock\" might"), std::string::npos) << text;
}

struct WaitText {
    std::chrono::nanoseconds budget;
    std::string_view text;
};

void PrintTo(const WaitText& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.budget, c.text);
}

class LockWaitModeText : public ::testing::TestWithParam<WaitText> {};

TEST_P(LockWaitModeText, TwoDecimals) {
    EXPECT_EQ(LockWaitMode{GetParam().budget}.text(), GetParam().text);
}

// The text is rounded, not cut off: 1234 ms gives 1.23, while 999 ms gives 1.00 and not 0.99.
INSTANTIATE_TEST_SUITE_P(
    Budgets, LockWaitModeText,
    ::testing::Values(WaitText{100ms, "after 0.10s"}, WaitText{0ms, "after 0.00s"},
                      WaitText{1500ms, "after 1.50s"}, WaitText{60s, "after 60.00s"},
                      WaitText{1234ms, "after 1.23s"}, WaitText{999ms, "after 1.00s"}));

TEST(Jitter, OneStaysOne) {
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(jitter(1), 1U);
    }
    EXPECT_EQ(jitter(0), 0U);
}

TEST(Jitter, ScalesWithinAQuarter) {
    // A quarter of 1000 is 250, hence 750 to 1250; a quarter of 4 is 1, hence 3 to 5. Many rounds
    // are drawn because one value in range proves little.
    for (int i = 0; i < 2000; ++i) {
        std::uint64_t w = jitter(1000);
        ASSERT_GE(w, 750U);
        ASSERT_LE(w, 1250U);
        std::uint64_t small = jitter(4);
        ASSERT_GE(small, 3U);
        ASSERT_LE(small, 5U);
    }
}

TEST(Jitter, SeedsDiffer) {
    // Two calls in a row must differ, so a seed made only from something constant within the
    // process would fail.
    EXPECT_NE(jitter_seed(), jitter_seed());
}

} // namespace
} // namespace zev::lock
