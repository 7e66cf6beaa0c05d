#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "error/result.hpp"

namespace zev::config::parse {

// The largest offset or length a span may have, and so the largest
// configuration text a `File` can hold.
inline constexpr std::uint64_t kSpanLimit = 4294967295;

// Where a text lies in a backing buffer. Offsets, not views: the buffer
// grows while texts are appended, and a view would dangle. An empty text
// always has the span (0, 0).
struct Span {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;

    bool empty() const { return length == 0; }
    std::uint64_t end() const { return offset + length; }

    // The span of `length` bytes at `offset`, normalised to (0, 0) when empty.
    static Span at(std::uint64_t offset, std::uint64_t length) {
        return length == 0 ? Span{} : Span{offset, length};
    }

    friend bool operator==(const Span&, const Span&) = default;
};

// The bytes of `span`; a span outside the buffer is a broken invariant.
std::string_view span_text(std::string_view backing, Span span);

// Appends `bytes` and returns their span; fails with the span error, and
// appends nothing, when the span would exceed the limit.
Result<Span> append_to_backing(std::string& backing, std::string_view bytes,
                               std::source_location loc = std::source_location::current());

// The span moved `delta` bytes further; fails with the span error.
Result<Span> rebase_span(Span span, std::uint64_t delta,
                         std::source_location loc = std::source_location::current());

} // namespace zev::config::parse
