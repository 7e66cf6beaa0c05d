/*
 * Checks how a tree of raised errors becomes the flat entry list of an Error, and how that list
 * reads back through nodes(), ChainIter, source(), report() and one_line(). Trees are built with
 * Exn, raise_over or make_error. In the list, parent() gives the index of an earlier entry, so
 * order and tree shape are tested apart. Tests that compare locations take __LINE__ just before
 * the statement that raises, and the two must stay adjacent.
 */
#include <gtest/gtest.h>

#include "error/chain.hpp"
#include "error/class_marker.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "test_errors.hpp"

namespace zev::error {

// The pointer is to the shared marker, not to a new one, because OwnTypeWithStaticMarkerSource
// compares addresses.
const ErrorObject* testing::ValidatedError::source() const {
    return &ClassMarker::validation();
}

namespace {

using testing::ChainedError;

std::string text_of(const ChainNode& node) {
    return display_string(node.resolve());
}

TEST(IntoError, FirstSourceBeforeChildrenDeeperSourcesAfter) {
    auto s2 = std::make_unique<ChainedError>("S2");
    auto s1 = std::make_unique<ChainedError>("S1", std::move(s2));
    Exn exn(ChainedError("K"));
    Exn root = std::move(exn).raise(ChainedError("E", std::move(s1)));
    Error error = std::move(root).into_error();

    auto nodes = error.nodes();
    ASSERT_EQ(nodes.size(), 4u);
    // E has the source S1 and the raised-over child K, so both have parent 0 and the source goes
    // first. S2 belongs to S1 and waits until that level is done.
    EXPECT_EQ(text_of(nodes[0]), "E");
    EXPECT_EQ(text_of(nodes[1]), "S1");
    EXPECT_EQ(text_of(nodes[2]), "K");
    EXPECT_EQ(text_of(nodes[3]), "S2");
    EXPECT_TRUE(nodes[0].is_root());
    EXPECT_EQ(nodes[1].parent(), 0u);
    EXPECT_EQ(nodes[2].parent(), 0u);
    EXPECT_EQ(nodes[3].parent(), 1u);
    EXPECT_EQ(nodes[3].depth(), 2u);
    // Counts both kinds of link: the source S1 and the child K.
    EXPECT_EQ(nodes[0].source_count(), 2u);
}

TEST(IntoError, MessageOverIoErrorWithMessagePayload) {
    auto io = IoError::with_payload(IoErrorKind::InvalidData, std::make_unique<Message>("inner"));
    Error error = raise_over(Message("outer"), std::move(io));

    auto nodes = error.nodes();
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(text_of(nodes[0]), "outer");
    EXPECT_NE(dynamic_cast<const IoError*>(&nodes[1].resolve()), nullptr);
    // depth() counts source() steps below a raised error, not levels of the tree: the raised-over
    // IoError is 0 although its parent is entry 0, and its payload is 1. The payload was reached
    // through source(), so it has no location of its own.
    EXPECT_EQ(nodes[1].depth(), 0u);
    EXPECT_TRUE(nodes[1].entry_location().has_value());
    EXPECT_EQ(text_of(nodes[2]), "inner");
    EXPECT_EQ(nodes[2].depth(), 1u);
    EXPECT_EQ(nodes[2].parent(), 1u);
    EXPECT_FALSE(nodes[2].entry_location().has_value());
}

TEST(IntoError, MarkerWithInnerIoErrorKeepsLocationOnInner) {
    auto marker = ClassMarker(ErrorClass::retryable(),
                              std::make_unique<IoError>(IoError::from_errno(EEXIST)));
    Error error = make_error(std::move(marker));

    auto nodes = error.nodes();
    // The wrapped IoError gets its own entry after the marker, and it has the location even though
    // it was not passed to make_error directly.
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].leading_markers(), 1u);
    EXPECT_NE(dynamic_cast<const IoError*>(&nodes[1].resolve()), nullptr);
    EXPECT_TRUE(nodes[1].entry_location().has_value());
}

TEST(IntoError, OwnTypeWithStaticMarkerSource) {
    Error error = make_error(testing::ValidatedError());
    auto nodes = error.nodes();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_TRUE(nodes[0].entry_location().has_value());
    // Equal addresses show that the entry refers to the static marker instead of holding a copy.
    EXPECT_EQ(&nodes[1].resolve(), &ClassMarker::validation());
    EXPECT_FALSE(nodes[1].entry_location().has_value());
    EXPECT_TRUE(error.has_class(ErrorClass::validation()));
}

TEST(IntoError, NestedErrorIsOneEntry) {
    Error inner = raise_over(Message("b"), raise_over(Message("c"), IoError::from_errno(ENOENT)));
    Error outer = make_error(std::move(inner));
    // The entries of inner stay inside it: b and the error holding c are not spliced into the
    // outer list.
    EXPECT_EQ(outer.nodes().size(), 1u);
}

TEST(IntoError, RaisedTwiceKeepsOrderAndLocations) {
    // A line added between either __LINE__ and its raise_over call breaks the expected report,
    // since + 1 means the very next line.
    int line_inner = __LINE__ + 1;
    Error inner = raise_over(Message("m1"), IoError::from_errno(ENOENT));
    int line_outer = __LINE__ + 1;
    Error outer = raise_over(Message("m2"), std::move(inner));

    std::string report = outer.report();
    std::string file = "tests/error/chain_test.cpp";
    // The nested error gets no line of its own. Its entries m1 and the IoError continue the
    // numbering as 0 and 1, both with the line of the inner raise.
    EXPECT_EQ(report, "m2, at " + file + ":" + std::to_string(line_outer) +
                          "\n\nCaused by:\n    0: m1, at " + file + ":" +
                          std::to_string(line_inner) +
                          "\n    1: " + display_string(IoError::from_errno(ENOENT)) + ", at " +
                          file + ":" + std::to_string(line_inner));
}

// For the list A, N, B where N holds an Error X, Y: A, N, B, X, Y.
TEST(ChainIter, NestedErrorsComeAfterWhatWasQueued) {
    Error nested = Exn(ChainedError("Y")).raise(ChainedError("X")).into_error();
    Exn root(ChainedError("A"));
    root.add_child(Exn(std::move(nested)));
    root.add_child(Exn(ChainedError("B")));
    Error error = std::move(root).into_error();

    std::vector<std::string> seen;
    ChainIter walk(error);
    while (auto item = walk.next()) {
        // A nested Error is an item itself before its contents are. Its display would be the text
        // of its first entry, so it is recognised by type.
        if (dynamic_cast<const Error*>(&item->error()) != nullptr) {
            seen.push_back("N");
        } else {
            seen.push_back(display_string(item->error()));
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"A", "N", "B", "X", "Y"}));
}

TEST(Sources, SkipLeadingMarkersAndEndAtLastReportable) {
    Exn exn(Message("first shown"));
    Error error = std::move(exn).raise(ClassMarker(ErrorClass::retryable())).into_error();
    // The first entry is a bare marker, so the display starts at the message.
    EXPECT_EQ(display_string(error, true), "first shown");
    // The message already serves as the error's own text and is the last reportable entry, so no
    // cause remains.
    EXPECT_EQ(error.source(), nullptr);

    Error two = raise_over(Message("top"), Message("bottom"));
    const ErrorObject* cause = two.source();
    ASSERT_NE(cause, nullptr);
    EXPECT_EQ(display_string(*cause, true), "bottom");
    EXPECT_EQ(cause->source(), nullptr);
}

TEST(Sources, ExitReportSeesTopLevelEntriesInOrder) {
    int inner_line = __LINE__ + 1;
    Error inner = raise_over(Message("b"), Message("a"));
    int outer_line = __LINE__ + 1;
    Error error = raise_over(Message("c"), std::move(inner));
    std::vector<std::string> seen;
    for (const ErrorObject* e = &error; e != nullptr; e = e->source()) {
        // Without the second argument the text includes the location, unlike the display_string
        // calls with true in the previous test.
        seen.push_back(display_string(*e));
    }
    std::string at_inner = ", at tests/error/chain_test.cpp:" + std::to_string(inner_line);
    std::string at_outer = ", at tests/error/chain_test.cpp:" + std::to_string(outer_line);
    // A nested error is one cause showing its own first line and location,
    // then the location of the entry that holds it; only because it holds
    // the last reportable entry does the walk continue into it.
    EXPECT_EQ(seen, (std::vector<std::string>{"c" + at_outer, "b" + at_inner + at_outer,
                                              "a" + at_inner}));
}

TEST(ErrorValue, CopiesAreIndependentAndReportTheSame) {
    Error original = raise_over(Message("outer"), IoError::from_errno(EACCES));
    // The copy must be taken before the move, after which original is not read again.
    Error copy = original;
    Error moved = std::move(original);
    EXPECT_EQ(copy.report(), moved.report());
    EXPECT_EQ(copy.nodes().size(), 2u);
    EXPECT_EQ(copy.source()->source(), nullptr);
}

TEST(IoBridge, InferringKindFindsNestedIoErrorOrOther) {
    Error without = make_error(Message("no io here"));
    EXPECT_EQ(std::move(without).into_io_error_inferring_kind().kind(), IoErrorKind::Other);

    Error nested =
        raise_over(Message("outer"), raise_over(Message("inner"), IoError::from_errno(ENOENT)));
    IoError io = std::move(nested).into_io_error_inferring_kind();
    // The search goes into the nested error: outer holds an Error with inner and ENOENT, and
    // ENOENT gives NotFound. With no IoError to find, as above, the kind is Other.
    EXPECT_EQ(io.kind(), IoErrorKind::NotFound);
    // Raised over again, the payload keeps every entry.
    Error again = raise_over(Message("crossing"), std::move(io));
    // The IoError shows just its kind, because the payload's entries follow as separate parts of
    // the line.
    EXPECT_EQ(again.one_line(), "crossing: I/O error (NotFound): outer: inner: " +
                                    display_string(IoError::from_errno(ENOENT)));
}

} // namespace
} // namespace zev::error
