/*
 * Fixes how an Error built from messages, I/O errors and class markers is rendered, and how errno
 * values and panics are mapped. The full report puts the source location after each raised entry
 * and numbers the causes from zero, one_line joins the entries with colons, and the pretty debug
 * form keeps the causes but drops the locations. Expected locations come from __LINE__ + 1, so the
 * statement that creates the error must stay on the line right after it.
 */
#include <gtest/gtest.h>

#include <regex>

#include "error/class_marker.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/panic.hpp"
#include "support/print_fields.hpp"

namespace zev::error {
namespace {

const std::string kAt = ", at tests/error/report_test.cpp:";

TEST(Report, SingleEntryHasNoCausedBy) {
    int line = __LINE__ + 1;
    Error error = make_error(Message("only"));
    EXPECT_EQ(error.report(), "only" + kAt + std::to_string(line));
    EXPECT_EQ(error.one_line(), "only");
    EXPECT_EQ(error.to_string(), "only" + kAt + std::to_string(line));
    EXPECT_EQ(debug_string(error, true), "only");
}

TEST(Report, IoErrorWithPayloadShowsKindThenPayload) {
    // The payload isn't raised by itself, so it gets its own number in the report but no location,
    // while the I/O error shares the location of the raise_over call.
    auto io = IoError::with_payload(IoErrorKind::InvalidData, std::make_unique<Message>("payload"));
    int line = __LINE__ + 1;
    Error error = raise_over(Message("outer"), std::move(io));
    std::string at = kAt + std::to_string(line);
    EXPECT_EQ(error.report(), "outer" + at + "\n\nCaused by:\n    0: I/O error (InvalidData)" + at +
                                  "\n    1: payload");
    EXPECT_EQ(error.one_line(), "outer: I/O error (InvalidData): payload");
    EXPECT_EQ(debug_string(error, true),
              "outer\n\nCaused by:\n    0: I/O error (InvalidData)\n    1: payload");
}

TEST(Report, MarkersTakeNoNumber) {
    // The chain is top, marker, third. The marker prints nothing and uses up no number, so third
    // is cause 0 rather than 1.
    int third_line = __LINE__ + 1;
    Exn exn(Message("third"));
    Exn marked = std::move(exn).raise(ClassMarker(ErrorClass::retryable()));
    int top_line = __LINE__ + 1;
    Error error = std::move(marked).raise(Message("top")).into_error();
    EXPECT_EQ(error.report(), "top" + kAt + std::to_string(top_line) +
                                  "\n\nCaused by:\n    0: third" + kAt +
                                  std::to_string(third_line));
}

// With no entry besides the marker there would be nothing to print, so the class name stands in.
TEST(Report, OnlyMarkersFallBackToFirstNode) {
    Error error = make_error(ClassMarker(ErrorClass::not_found()));
    EXPECT_EQ(error.one_line(), "NotFound");
    EXPECT_TRUE(error.report().starts_with("NotFound" + kAt));
}

// ENOENT is 2, which is appended to the text for the code. An error made from a kind alone shows a
// short description, and one with a message shows just that message.
TEST(Report, OsErrorTextCarriesCode) {
    IoError io = IoError::from_errno(ENOENT);
    EXPECT_EQ(display_string(io), "No such file or directory (os error 2)");
    EXPECT_EQ(io.kind(), IoErrorKind::NotFound);
    EXPECT_EQ(display_string(IoError(IoErrorKind::TimedOut)), "timed out");
    EXPECT_EQ(display_string(IoError::with_message(IoErrorKind::Other, "fixed")), "fixed");
}

TEST(Report, LockShapeRetryableMarkerIsSkippedButKeepsLocation) {
    // The marker owns the I/O error as its source. The report skips the marker, so the source
    // becomes cause 0 with the location of the raise_over call, and has_class still finds the
    // retryable class.
    auto marker = ClassMarker(ErrorClass::retryable(),
                              std::make_unique<IoError>(IoError::from_errno(EEXIST)));
    int line = __LINE__ + 1;
    Error error = raise_over(Message("The lock could not be obtained"), std::move(marker));
    EXPECT_TRUE(error.has_class(ErrorClass::retryable()));
    std::string at = kAt + std::to_string(line);
    EXPECT_EQ(error.report(), "The lock could not be obtained" + at + "\n\nCaused by:\n    0: " +
                                  display_string(IoError::from_errno(EEXIST)) + at);
}

struct ErrnoCase {
    int code;
    IoErrorKind kind;
};

void PrintTo(const ErrnoCase& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.code, std::string(io_error_kind_name(c.kind)));
}

class ErrnoMapping : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(ErrnoMapping, KindFollowsErrno) {
    EXPECT_EQ(IoError::from_errno(GetParam().code).kind(), GetParam().kind);
}

// EACCES and EPERM share one kind. EDOM has no kind of its own here and ends up as Uncategorized.
INSTANTIATE_TEST_SUITE_P(Kinds, ErrnoMapping,
                         ::testing::Values(ErrnoCase{ENOENT, IoErrorKind::NotFound},
                                           ErrnoCase{EACCES, IoErrorKind::PermissionDenied},
                                           ErrnoCase{EPERM, IoErrorKind::PermissionDenied},
                                           ErrnoCase{EEXIST, IoErrorKind::AlreadyExists},
                                           ErrnoCase{EAGAIN, IoErrorKind::WouldBlock},
                                           ErrnoCase{ENOTDIR, IoErrorKind::NotADirectory},
                                           ErrnoCase{ELOOP, IoErrorKind::FilesystemLoop},
                                           ErrnoCase{ENOSPC, IoErrorKind::StorageFull},
                                           ErrnoCase{EPIPE, IoErrorKind::BrokenPipe},
                                           ErrnoCase{ECONNREFUSED, IoErrorKind::ConnectionRefused},
                                           ErrnoCase{EINTR, IoErrorKind::Interrupted},
                                           ErrnoCase{EMFILE, IoErrorKind::TooManyOpenFiles},
                                           ErrnoCase{ENAMETOOLONG, IoErrorKind::InvalidFilename},
                                           ErrnoCase{EIO, IoErrorKind::InputOutputError},
                                           ErrnoCase{EDOM, IoErrorKind::Uncategorized}));

TEST(Panic, CarriesMessageAndLocation) {
    try {
        panic("invariant broken");
        // Reached only if panic returns instead of throwing.
        FAIL();
    } catch (const Panic& p) {
        EXPECT_EQ(p.message, "invariant broken");
        // regex_match must cover the whole text, and \d+ leaves the line number open, so the panic
        // call can move freely.
        std::regex form(
            R"(thread 'main' panicked at tests/error/report_test\.cpp:\d+: invariant broken)");
        EXPECT_TRUE(std::regex_match(panic_diagnostic(p, "main"), form))
            << panic_diagnostic(p, "main");
    }
}

} // namespace
} // namespace zev::error
