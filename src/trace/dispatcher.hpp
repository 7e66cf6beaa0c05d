#pragma once

#include <cstdint>
#include <string_view>

namespace zev::trace {

// A span's identity as its dispatcher gave it; 0 is "no span".
using SpanId = std::uint64_t;

// What a span is: its name ("open_from_paths()") and its target, the module
// it belongs to ("zev::open::repository"). Both are string literals.
struct Metadata {
    std::string_view name;
    std::string_view target;
};

// Receives what the spans of the threads that carry it do. None is installed
// unless a caller installs one (`ContextScope`), so by default spans cost a
// branch and nothing is printed. A dispatcher handed to another thread with
// the trace context is called from both, so it must be thread-safe; it must
// not throw, since exits are reported from destructors.
class Dispatcher {
  public:
    virtual ~Dispatcher() = default;

    // A new span inside `parent` (0: a root); returns its id, never 0.
    virtual SpanId new_span(const Metadata& metadata, SpanId parent) = 0;
    // The calling thread starts or stops running inside span `id`. A span
    // handed to another thread is entered there as well.
    virtual void enter(SpanId id) = 0;
    virtual void exit(SpanId id) = 0;
};

} // namespace zev::trace
