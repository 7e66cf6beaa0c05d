/*
 * Opens a span as a child of the thread's current one, and on close makes that parent current
 * again.
 */
#include "trace/span.hpp"

namespace zev::trace {

void Span::open(const Metadata& metadata) {
    dispatcher_ = detail::current_dispatcher->get();
    parent_ = detail::current_span;
    id_ = dispatcher_->new_span(metadata, parent_);
    dispatcher_->enter(id_);
    detail::current_span = id_;
}

void Span::close() {
    dispatcher_->exit(id_);
    detail::current_span = parent_;
}

} // namespace zev::trace
