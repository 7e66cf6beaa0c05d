#pragma once

// The trace context of a thread: the dispatcher that receives its spans and
// the span it runs inside. Nothing is installed by default.
//
//     auto recorder = std::make_shared<Recorder>();     // a trace::Dispatcher
//     {
//         trace::ContextScope installed(trace::Context{recorder});
//         trace::Span span("work()", "zev::example");   // recorder sees it
//         trace::Context handed = trace::current_context();
//         std::jthread worker([handed] {
//             trace::ContextScope adopted(handed);       // enters "work()" here
//             trace::Span inner("step()", "zev::example"); // a child of "work()"
//         });
//     }

#include <memory>

#include "trace/dispatcher.hpp"

namespace zev::trace {

struct Context {
    std::shared_ptr<Dispatcher> dispatcher;
    // Ignored without a dispatcher.
    SpanId span = 0;
};

// This thread's context, to hand to another thread.
Context current_context();

// Makes `context` this thread's trace context for the scope's life and then
// restores the previous one. Its span, when it has one, is entered on
// construction and exited on destruction, so that what runs in the scope
// nests under it.
class ContextScope {
  public:
    explicit ContextScope(Context context);
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;
    ~ContextScope();

  private:
    Context context_;
    const std::shared_ptr<Dispatcher>* previous_dispatcher_;
    SpanId previous_span_;
};

namespace detail {

// The thread's dispatcher (owned by a `ContextScope` further up this
// thread's stack; null when none is installed) and its current span.
// Constant-initialised, so reading them is a plain thread-local load.
extern thread_local constinit const std::shared_ptr<Dispatcher>* current_dispatcher;
extern thread_local constinit SpanId current_span;

} // namespace detail

} // namespace zev::trace
