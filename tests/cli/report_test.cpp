/*
 * Pins, character for character, the text exit_report gives for an error and its causes. Two kinds
 * of input go through it: ReportError chains, linked by shared pointers and printed without
 * locations, and error::Error chains, whose entries carry the source position where they were
 * raised. The first tests fix the layout for one cause, several causes and multi-line messages;
 * the later ones check that nested or wrapped errors are flattened into one list with no entry
 * repeated.
 */
#include <gtest/gtest.h>

#include <memory>
#include <regex>

#include "cli/report.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"

namespace zev::cli {
namespace {

TEST(ExitReport, WithoutCauseIsOneLine) {
    EXPECT_EQ(exit_report(ReportError("--repo needs a path")), "Error: --repo needs a path\n");
}

// A lone cause gets no number, just the four-space indent; numbering starts with the second cause.
TEST(ExitReport, SingleCauseIsIndentedByFourSpaces) {
    ReportError top("outer", std::make_shared<ReportError>("inner"));
    EXPECT_EQ(exit_report(top), "Error: outer\n\nCaused by:\n    inner\n");
}

TEST(ExitReport, SeveralCausesAreNumberedInFiveColumns) {
    auto second = std::make_shared<ReportError>("second");
    auto first = std::make_shared<ReportError>("first", second);
    ReportError top("top", first);
    EXPECT_EQ(exit_report(top), "Error: top\n\nCaused by:\n    0: first\n    1: second\n");
}

// Numbers are right-aligned in five columns, so a second digit takes one leading space: four
// spaces before 9, three before 10. The message text therefore starts at the same column in every
// row.
TEST(ExitReport, NumbersGrowToTheLeft) {
    std::shared_ptr<ReportError> chain;
    // Built from the innermost cause outwards: c11 is created first with a null cause, and c0 ends
    // up directly below "top", so each message's number equals its position in the list.
    for (int i = 11; i >= 0; --i) {
        chain = std::make_shared<ReportError>("c" + std::to_string(i), chain);
    }
    std::string report = exit_report(ReportError("top", chain));
    EXPECT_NE(report.find("\n    9: c9\n   10: c10\n   11: c11\n"), std::string::npos) << report;
}

// The indent of a continuation line depends on the layout. An unnumbered cause uses four spaces; a
// numbered one uses seven, five for the number column plus two for the colon and space.
TEST(ExitReport, ContinuationLinesLineUpWithTheText) {
    auto single = std::make_shared<ReportError>("a\nb");
    EXPECT_EQ(exit_report(ReportError("top", single)), "Error: top\n\nCaused by:\n    a\n    b\n");

    auto last = std::make_shared<ReportError>("x\ny");
    auto first = std::make_shared<ReportError>("first", last);
    EXPECT_EQ(exit_report(ReportError("top", first)),
              "Error: top\n\nCaused by:\n    0: first\n    1: x\n       y\n");
}

TEST(ExitReport, AnErrorChainPrintsEveryEntryWithItsLocation) {
    error::Error outer =
        error::Exn(error::IoError::with_message(error::IoErrorKind::NotFound, "gone"))
            .raise(error::Message("middle"))
            .raise(error::Message("outer"))
            .into_error();
    // The same chain with the lower part finished first and nested: each
    // entry once, each with its own location.
    error::Error lower =
        error::raise_over(error::Message("middle"),
                          error::IoError::with_message(error::IoErrorKind::NotFound, "gone"));
    // Moving the finished chain in as the source makes it a nested error instead of one more raise
    // on the same chain. The report must not show that difference.
    error::Error nested = error::raise_over(error::Message("outer"), std::move(lower));
    // Line numbers are left open because the two chains are raised at different places.
    // regex_match has to consume the whole report, so a duplicated or additional entry fails the
    // test.
    std::regex shape("Error: outer, at tests/cli/report_test\\.cpp:[0-9]+\n\n"
                     "Caused by:\n"
                     "    0: middle, at tests/cli/report_test\\.cpp:[0-9]+\n"
                     "    1: gone, at tests/cli/report_test\\.cpp:[0-9]+\n");
    for (const error::Error* chain : {&outer, &nested}) {
        std::string report = exit_report(*chain);
        EXPECT_TRUE(std::regex_match(report, shape)) << report;
    }
}

// The two kinds of error mix in one chain: the outer ReportError prints no location, while the
// error::Error below it keeps its own. As there is one cause, it is not numbered.
TEST(ExitReport, RepositoryContextWrapsTheErrorWithoutLocation) {
    auto cause = std::make_shared<error::Error>(error::make_error(error::Message("not a repo")));
    std::string report =
        exit_report(ReportError("opening the repository for filesystem monitoring", cause));
    std::regex shape("Error: opening the repository for filesystem monitoring\n\n"
                     "Caused by:\n"
                     "    not a repo, at tests/cli/report_test\\.cpp:[0-9]+\n");
    EXPECT_TRUE(std::regex_match(report, shape)) << report;
}

// Converting an error into an I/O error adds a level. The wrapper prints just its kind, and the
// wrapped message follows as its own entry with the location it was created at. Had the wrapper
// also printed its content, the message would appear twice.
TEST(ExitReport, AnErrorInsideAnIoErrorIsPrintedOnce) {
    error::Error inner = error::make_error(error::Message("Received an invalid line of length 3"));
    error::Error outer =
        error::raise_over(error::Message("reading the filesystem monitor response"),
                          std::move(inner).into_io_error(error::IoErrorKind::InvalidData));
    std::string report = exit_report(outer);
    std::regex shape("Error: reading the filesystem monitor response, at "
                     "tests/cli/report_test\\.cpp:[0-9]+\n\n"
                     "Caused by:\n"
                     "    0: I/O error \\(InvalidData\\), at tests/cli/report_test\\.cpp:[0-9]+\n"
                     "    1: Received an invalid line of length 3, at "
                     "tests/cli/report_test\\.cpp:[0-9]+\n");
    EXPECT_TRUE(std::regex_match(report, shape)) << report;
}

// Same split when the I/O error holds plain text: the kind is entry 0 and the text is entry 1. The
// text is no located error, so its line ends without a position.
TEST(ExitReport, ATextInsideAnIoErrorIsPrintedOnce) {
    error::Error outer = error::raise_over(
        error::Message("creating a file"),
        error::IoError::with_text(error::IoErrorKind::AlreadyExists, "x exists at path \"/p\""));
    std::string report = exit_report(outer);
    std::regex shape("Error: creating a file, at tests/cli/report_test\\.cpp:[0-9]+\n\n"
                     "Caused by:\n"
                     "    0: I/O error \\(AlreadyExists\\), at "
                     "tests/cli/report_test\\.cpp:[0-9]+\n"
                     "    1: x exists at path \"/p\"\n");
    EXPECT_TRUE(std::regex_match(report, shape)) << report;
}

} // namespace
} // namespace zev::cli
