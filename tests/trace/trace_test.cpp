/*
 * Checks how a span finds its dispatcher and parent through the current context of its thread. A
 * RecordingScope installs a recorder, a Span opened under it becomes current until it is
 * destroyed, and a ContextScope swaps the context for a block or adopts one handed over from
 * another thread. Each of them puts back what it found, so they have to end in reverse order of
 * creation, which the nested blocks ensure. The recorder is then asked for the spans with their
 * parents and for the sequence of enter and exit steps.
 */
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/trace_recorder.hpp"
#include "trace/context.hpp"
#include "trace/span.hpp"

namespace zev::trace {
namespace {

using zev::testing::RecordingScope;
using zev::testing::TraceRecorder;
using SpanInfo = TraceRecorder::SpanInfo;
using Names = std::vector<std::string>;

TEST(Span, WithoutADispatcherNothingIsCurrent) {
    Span span("work()", "zev::test");
    // Id 0 stands for "no span", the same value an empty context carries.
    EXPECT_EQ(span.id(), 0u);
    Context context = current_context();
    EXPECT_EQ(context.dispatcher, nullptr);
    EXPECT_EQ(context.span, 0u);
}

TEST(Span, NestsUnderTheCurrentSpanAndRestoresIt) {
    RecordingScope scope;
    {
        Span outer("outer()", "zev::a");
        EXPECT_EQ(current_context().span, outer.id());
        {
            Span inner("inner()", "zev::b");
            EXPECT_EQ(current_context().span, inner.id());
        }
        EXPECT_EQ(current_context().span, outer.id());
        Span sibling("sibling()", "zev::b");
    }
    // The recorder is still installed here; only the spans have ended.
    EXPECT_EQ(current_context().span, 0u);
    // The third string is the parent's name, empty for a root. "sibling()" hangs under "outer()"
    // because "inner()" had ended and given its place back.
    EXPECT_EQ(scope.recorder->spans(), (std::vector<SpanInfo>{{"outer()", "zev::a", ""},
                                                              {"inner()", "zev::b", "outer()"},
                                                              {"sibling()", "zev::b", "outer()"}}));
    EXPECT_EQ(scope.recorder->step_names(),
              (Names{"enter outer()", "enter inner()", "exit inner()", "enter sibling()",
                     "exit sibling()", "exit outer()"}));
}

TEST(ContextScope, HidesTheOuterContextAndPutsItBack) {
    RecordingScope outer_scope;
    Span outer("outer()", "zev::a");
    {
        RecordingScope inner_scope;
        Span inner("inner()", "zev::a");
        // A span of another dispatcher is no parent here.
        EXPECT_EQ(inner_scope.recorder->spans(),
                  (std::vector<SpanInfo>{{"inner()", "zev::a", ""}}));
        {
            // An empty context switches recording off for the block, although two recorders are
            // installed further out.
            ContextScope nothing(Context{});
            Span unseen("unseen()", "zev::a");
            EXPECT_EQ(unseen.id(), 0u);
            EXPECT_EQ(current_context().dispatcher, nullptr);
        }
        EXPECT_EQ(current_context().span, inner.id());
    }
    // Recorded under "outer()" by the first recorder, which shows that the end of the inner scope
    // brought back both dispatcher and span.
    Span after("after()", "zev::a");
    EXPECT_EQ(outer_scope.recorder->spans(),
              (std::vector<SpanInfo>{{"outer()", "zev::a", ""}, {"after()", "zev::a", "outer()"}}));
}

TEST(ContextScope, AnotherThreadRunsInsideTheHandedSpan) {
    RecordingScope scope;
    Span start("start()", "zev::a");
    Context handed = current_context();
    ASSERT_EQ(handed.dispatcher, scope.recorder);
    ASSERT_EQ(handed.span, start.id());
    std::thread::id worker_id;
    std::thread worker([handed, &worker_id] {
        worker_id = std::this_thread::get_id();
        // A new thread starts with an empty context; nothing is inherited until the handed one is
        // adopted.
        EXPECT_EQ(current_context().dispatcher, nullptr);
        ContextScope adopted(handed);
        Span step("step()", "zev::b");
    });
    worker.join();
    // The starting thread's own span stays current.
    EXPECT_EQ(current_context().span, start.id());

    EXPECT_EQ(scope.recorder->spans(),
              (std::vector<SpanInfo>{{"start()", "zev::a", ""}, {"step()", "zev::b", "start()"}}));
    // "enter start()" appears twice: once when the span opens, once when the worker adopts the
    // context. The single "exit start()" is the worker leaving it, since the span itself is still
    // open in the starting thread.
    EXPECT_EQ(scope.recorder->step_names(), (Names{"enter start()", "enter start()", "enter step()",
                                                   "exit step()", "exit start()"}));
    std::vector<TraceRecorder::Step> steps = scope.recorder->steps();
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[0].thread, std::this_thread::get_id());
    // Starts at 1 because only the first step belongs to the starting thread.
    for (std::size_t i = 1; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].thread, worker_id) << "step " << i;
    }
}

TEST(ContextScope, TheHandedContextKeepsItsDispatcherAlive) {
    std::weak_ptr<TraceRecorder> watched;
    Context handed;
    {
        RecordingScope scope;
        // A weak pointer, so that the test itself does not prolong the recorder's life.
        watched = scope.recorder;
        Span start("start()", "zev::a");
        handed = current_context();
    }
    // The installing scope is gone, the thread it handed on is not.
    ASSERT_FALSE(watched.expired());
    // Moved along the whole way, so that no reference stays behind in this thread; `mutable` lets
    // the lambda move its capture on.
    std::thread worker([handed = std::move(handed)]() mutable {
        ContextScope adopted(std::move(handed));
        Span late("late()", "zev::a");
        EXPECT_NE(late.id(), 0u);
    });
    worker.join();
    // With the worker gone the last reference is gone too; a context left behind in either thread
    // would fail this.
    EXPECT_TRUE(watched.expired());
}

} // namespace
} // namespace zev::trace
