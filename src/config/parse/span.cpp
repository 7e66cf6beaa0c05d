/*
 * Turns spans into text and keeps their offsets within the span limit when a buffer grows or spans
 * move to another one. Exceeding the limit is a validation error, while a span outside its buffer
 * breaks an invariant.
 */
#include "config/parse/span.hpp"

#include <fmt/format.h>

#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/panic.hpp"

namespace zev::config::parse {

namespace {

// "configuration data exceeds the supported span size of 4294967295 bytes"
error::Error span_error(std::source_location loc) {
    return error::make_error(
        error::Message(fmt::format("configuration data exceeds the supported span size of {} bytes",
                                   kSpanLimit))
            .with_class(error::ErrorClass::validation()),
        loc);
}

} // namespace

std::string_view span_text(std::string_view backing, Span span) {
    // Empty spans skip the check, so they are valid with any buffer.
    if (span.empty()) {
        return {};
    }
    error::check_invariant(span.offset <= backing.size() &&
                               span.length <= backing.size() - span.offset,
                           "span must lie inside its backing buffer");
    return backing.substr(span.offset, span.length);
}

Result<Span> append_to_backing(std::string& backing, std::string_view bytes,
                               std::source_location loc) {
    std::uint64_t offset = backing.size();
    // Tested before appending, so a failure leaves the buffer unchanged.
    if (offset > kSpanLimit || bytes.size() > kSpanLimit) {
        return std::unexpected(span_error(loc));
    }
    backing.append(bytes);
    return Span::at(offset, bytes.size());
}

Result<Span> rebase_span(Span span, std::uint64_t delta, std::source_location loc) {
    if (span.empty()) {
        return span;
    }
    // `delta` is tested first, so the subtraction cannot wrap.
    if (delta > kSpanLimit || span.offset > kSpanLimit - delta) {
        return std::unexpected(span_error(loc));
    }
    return Span{span.offset + delta, span.length};
}

} // namespace zev::config::parse
