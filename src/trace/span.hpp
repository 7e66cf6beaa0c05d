#pragma once

// A named span around an operation: entered where it is made, exited where it
// goes out of scope, the thread's current span in between.
//
//     Result<Store> Store::at(...) {
//         trace::Span span("zev_odb::Store::at()", "zev_odb::store_impls::dynamic::init");
//         ...   // spans made here are its children
//     }
//
// Without a dispatcher (the default) a span costs one branch.

#include <string_view>

#include "trace/context.hpp"
#include "trace/dispatcher.hpp"

namespace zev::trace {

class Span {
  public:
    Span(std::string_view name, std::string_view target) {
        if (detail::current_dispatcher != nullptr) [[unlikely]] {
            open(Metadata{name, target});
        }
    }
    Span(const Span&) = delete;
    Span& operator=(const Span&) = delete;
    ~Span() {
        if (dispatcher_ != nullptr) [[unlikely]] {
            close();
        }
    }

    // 0 when no dispatcher was installed at construction.
    SpanId id() const { return id_; }

  private:
    void open(const Metadata& metadata);
    void close();

    // Outlives the span: the `ContextScope` that owns it is further up the
    // stack.
    Dispatcher* dispatcher_ = nullptr;
    SpanId id_ = 0;
    SpanId parent_ = 0;
};

} // namespace zev::trace
