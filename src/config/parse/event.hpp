#pragma once

#include <cstdint>
#include <string_view>

#include "config/parse/span.hpp"

namespace zev::config::parse {

// The kinds of parse events; their order is the kind number filters see.
enum class EventKind : std::uint8_t {
    Comment,
    SectionHeader,
    SectionValueName,
    Value,
    Newline,
    ValueNotDone,
    ValueDone,
    Whitespace,
    KeyValueSeparator,
};

// One event of a section body or of the front matter: a kind and the span of
// its text. Headers are kept apart (`section::Header`) and never stored here.
struct Event {
    EventKind kind = EventKind::Whitespace;
    // '#' or ';' for a comment, else 0.
    char comment_tag = 0;
    Span span;

    static Event of(EventKind kind, Span span) { return Event{kind, 0, span}; }
    static Event comment(char tag, Span span) { return Event{EventKind::Comment, tag, span}; }
    static Event separator() { return Event{EventKind::KeyValueSeparator, 0, Span{}}; }

    // The event's text: "=" for a separator, a comment without its tag,
    // otherwise the bytes of its span.
    std::string_view text(std::string_view backing) const;

    friend bool operator==(const Event&, const Event&) = default;
};

// "Comment", "SectionValueName", ...
std::string_view event_kind_name(EventKind kind);

} // namespace zev::config::parse
