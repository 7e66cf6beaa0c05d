/*
 * Keeps each thread's trace context in two thread-locals that a ContextScope saves, replaces and
 * puts back, so scopes on one thread must end in the reverse order of their construction.
 */
#include "trace/context.hpp"

#include <utility>

namespace zev::trace {

namespace detail {

thread_local constinit const std::shared_ptr<Dispatcher>* current_dispatcher = nullptr;
thread_local constinit SpanId current_span = 0;

} // namespace detail

Context current_context() {
    if (detail::current_dispatcher == nullptr) {
        return {};
    }
    return Context{*detail::current_dispatcher, detail::current_span};
}

ContextScope::ContextScope(Context context)
    : context_(std::move(context)), previous_dispatcher_(detail::current_dispatcher),
      previous_span_(detail::current_span) {
    // A context without a dispatcher turns tracing off for the scope; zeroing its span keeps the
    // destructor from calling exit through a null dispatcher.
    if (!context_.dispatcher) {
        context_.span = 0;
        detail::current_dispatcher = nullptr;
        detail::current_span = 0;
        return;
    }
    detail::current_dispatcher = &context_.dispatcher;
    detail::current_span = context_.span;
    if (context_.span != 0) {
        context_.dispatcher->enter(context_.span);
    }
}

ContextScope::~ContextScope() {
    if (context_.span != 0) {
        context_.dispatcher->exit(context_.span);
    }
    detail::current_dispatcher = previous_dispatcher_;
    detail::current_span = previous_span_;
}

} // namespace zev::trace
