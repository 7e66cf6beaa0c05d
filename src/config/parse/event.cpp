/*
 * Gives a parse event's text, taken from the backing buffer, and the fixed name of its kind.
 */
#include "config/parse/event.hpp"

namespace zev::config::parse {

std::string_view Event::text(std::string_view backing) const {
    // A separator is made with an empty span, so its text has to come from here and not from the
    // buffer.
    if (kind == EventKind::KeyValueSeparator) {
        return "=";
    }
    return span_text(backing, span);
}

std::string_view event_kind_name(EventKind kind) {
    switch (kind) {
    case EventKind::Comment:
        return "Comment";
    case EventKind::SectionHeader:
        return "SectionHeader";
    case EventKind::SectionValueName:
        return "SectionValueName";
    case EventKind::Value:
        return "Value";
    case EventKind::Newline:
        return "Newline";
    case EventKind::ValueNotDone:
        return "ValueNotDone";
    case EventKind::ValueDone:
        return "ValueDone";
    case EventKind::Whitespace:
        return "Whitespace";
    case EventKind::KeyValueSeparator:
        return "KeyValueSeparator";
    }
    // Reached only by a number that is none of the enumerators.
    return "Unknown";
}

} // namespace zev::config::parse
