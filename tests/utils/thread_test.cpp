/*
 * Exercises the life of a NamedThread, from spawn through join to destruction or move assignment.
 * The bodies write to locals of the test, which is sound because the locals outlive the threads
 * and are read after a join. Failure tests capture stderr around spawn and join and compare the
 * whole diagnostic, covering both error::panic and exceptions that leave the body.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <future>
#include <new>
#include <regex>
#include <stdexcept>

#include "error/panic.hpp"
#include "support/print_fields.hpp"
#include "utils/thread.hpp"

namespace zev::utils {
namespace {

// Must run on the thread in question, since it asks for the name of the calling thread.
std::string own_thread_name() {
    char buffer[64] = {};
    ::pthread_getname_np(::pthread_self(), buffer, sizeof buffer);
    return buffer;
}

TEST(NamedThread, BodyRunsAndJoinSucceeds) {
    int value = 0;
    auto thread = NamedThread::spawn("worker", [&value] { value = 42; });
    ASSERT_TRUE(thread.has_value()) << thread.error().report();
    EXPECT_TRUE(thread->join());
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(thread->is_finished());
    // A second join on a finished thread is allowed and repeats the first result.
    EXPECT_TRUE(thread->join());
}

TEST(NamedThread, OsNameIsCutToFifteenBytes) {
    std::string seen_long;
    std::string seen_short;
    auto a = NamedThread::spawn("zev-notify inotify", [&] { seen_long = own_thread_name(); });
    auto b = NamedThread::spawn("short", [&] { seen_short = own_thread_name(); });
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->join());
    EXPECT_TRUE(b->join());
    // Linux limits a thread name to 16 bytes including the terminating NUL. The 18-byte
    // "zev-notify inotify" therefore loses its last three bytes.
    EXPECT_EQ(seen_long, "zev-notify inot");
    EXPECT_EQ(seen_short, "short");
}

TEST(NamedThread, PanicIsReportedAndJoinFails) {
    // Capturing starts before the spawn, as the thread may write its diagnostic at once, and ends
    // after the join, when the text is complete.
    testing::internal::CaptureStderr();
    int line = 0;
    auto thread = NamedThread::spawn("zev-fsmonitor", [&line] {
        // The panic call has to stay on the very next line, because the expected diagnostic is
        // built from this number.
        line = __LINE__ + 1;
        error::panic("invariant broken");
    });
    ASSERT_TRUE(thread.has_value());
    bool ok = thread->join();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    // The failure is remembered, so joining again does not turn it into a success.
    EXPECT_FALSE(thread->join());
    EXPECT_EQ(err, "thread 'zev-fsmonitor' panicked at tests/utils/thread_test.cpp:" +
                       std::to_string(line) + ": invariant broken\n");
}

// Any exception ends the thread as a panic instead of std::terminate.
struct ThrownCase {
    const char* name;
    std::function<void()> body;
    std::string diagnostic;
};

void PrintTo(const ThrownCase& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.name, c.diagnostic);
}

class ExceptionAtTheEntry : public ::testing::TestWithParam<ThrownCase> {};

TEST_P(ExceptionAtTheEntry, IsReportedAsThePanicOfThatThread) {
    testing::internal::CaptureStderr();
    auto thread = NamedThread::spawn("zev-fsmonitor", GetParam().body);
    ASSERT_TRUE(thread.has_value());
    bool ok = thread->join();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_TRUE(thread->is_finished());
    EXPECT_EQ(err, GetParam().diagnostic);
}

// These diagnostics have no file and line, unlike the one from error::panic. The thrown int has no
// what() text, so it is reported as an unknown exception. The names become test name suffixes and
// must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Thrown, ExceptionAtTheEntry,
    ::testing::Values(ThrownCase{"BadAlloc", [] { throw std::bad_alloc(); },
                                 "thread 'zev-fsmonitor' panicked: std::bad_alloc\n"},
                      ThrownCase{"RuntimeError", [] { throw std::runtime_error("broken"); },
                                 "thread 'zev-fsmonitor' panicked: broken\n"},
                      ThrownCase{"NotAnException", [] { throw 7; },
                                 "thread 'zev-fsmonitor' panicked: unknown exception\n"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(NamedThread, IsFinishedDoesNotWait) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto thread = NamedThread::spawn("waiter", [released] { released.wait(); });
    ASSERT_TRUE(thread.has_value());
    // The body is still blocked on the future, so false is the one correct answer. An
    // is_finished() that waited would hang here, since the release comes afterwards.
    EXPECT_FALSE(thread->is_finished());
    release.set_value();
    EXPECT_TRUE(thread->join());
    EXPECT_TRUE(thread->is_finished());
}

TEST(NamedThread, DestructorJoins) {
    // Declared outside the inner scope, so that it outlives the thread and can be read after the
    // destructor has run.
    std::atomic<bool> ran{false};
    {
        auto thread = NamedThread::spawn("dropped", [&ran] { ran = true; });
        ASSERT_TRUE(thread.has_value());
    }
    EXPECT_TRUE(ran.load());
}

TEST(NamedThread, MoveAssignmentJoinsTheOverwrittenThread) {
    // After the move, a holds the thread that b had, and the explicit join covers that one. The
    // count is reliably 2 only if the assignment itself waited for the thread that a held before.
    std::atomic<int> count{0};
    auto a = NamedThread::spawn("a", [&count] { ++count; });
    auto b = NamedThread::spawn("b", [&count] { ++count; });
    ASSERT_TRUE(a && b);
    *a = std::move(*b);
    EXPECT_TRUE(a->join());
    EXPECT_EQ(count.load(), 2);
}

} // namespace
} // namespace zev::utils
