/*
 * Keeps the spans of events and headers right when their texts move to another buffer. The rebase
 * functions shift spans by a fixed distance and touch no text, which suits a buffer appended whole
 * to another. The copy functions append each text on its own and return spans to the new places.
 */
#include "config/parse/copy.hpp"

#include "error/result.hpp"

namespace zev::config::parse {

Result<void> rebase_event(Event& event, std::uint64_t delta) {
    // A separator event has no text in the buffer, so its span is left alone.
    if (event.kind == EventKind::KeyValueSeparator) {
        return {};
    }
    auto moved = rebase_span(event.span, delta);
    if (!moved) {
        return take_error(moved);
    }
    event.span = *moved;
    return {};
}

Result<void> rebase_header(section::Header& header, std::uint64_t delta) {
    // Spans are changed in a copy that replaces the header only at the end; a failure at a later
    // span thus leaves no half-moved header. With delta 100, a name that starts at 5 starts at
    // 105.
    section::Header moved = header;
    auto name = rebase_span(header.name, delta);
    if (!name) {
        return take_error(name);
    }
    moved.name = *name;
    if (header.separator) {
        auto separator = rebase_span(*header.separator, delta);
        if (!separator) {
            return take_error(separator);
        }
        moved.separator = *separator;
    }
    // A header without a subsection matches neither branch. An owned name does not depend on the
    // buffer, so only its raw span moves.
    if (auto* span = std::get_if<Span>(&moved.subsection)) {
        auto raw = rebase_span(*span, delta);
        if (!raw) {
            return take_error(raw);
        }
        *span = *raw;
    } else if (auto* owned = std::get_if<section::OwnedSubsection>(&moved.subsection)) {
        auto raw = rebase_span(owned->raw, delta);
        if (!raw) {
            return take_error(raw);
        }
        owned->raw = *raw;
    }
    header = std::move(moved);
    return {};
}

Result<section::Header> copy_header_to_backing(const section::Header& header,
                                               std::string_view source, std::string& target) {
    section::Header copied = header;
    // `source` must not view `target`, because an append can reallocate the string and leave the
    // view dangling. Texts appended before a failure stay in `target`.
    auto name = append_to_backing(target, span_text(source, header.name));
    if (!name) {
        return take_error(name);
    }
    copied.name = *name;
    if (header.separator) {
        auto separator = append_to_backing(target, span_text(source, *header.separator));
        if (!separator) {
            return take_error(separator);
        }
        copied.separator = *separator;
    }
    if (auto raw_span = header.subsection_raw()) {
        auto raw = append_to_backing(target, span_text(source, *raw_span));
        if (!raw) {
            return take_error(raw);
        }
        // The subsection keeps its form: a plain span is replaced, while an owned one keeps the
        // name copied with the header and gets a new raw span.
        if (auto* span = std::get_if<Span>(&copied.subsection)) {
            *span = *raw;
        } else {
            std::get<section::OwnedSubsection>(copied.subsection).raw = *raw;
        }
    }
    return copied;
}

Result<std::vector<Event>> copy_events_to_backing(std::span<const Event> events,
                                                  std::string_view source, std::string& target) {
    std::vector<Event> copied;
    copied.reserve(events.size());
    for (const Event& event : events) {
        Event moved = event;
        // Separators are copied as they are, so the result has one event for each input event, in
        // the same order.
        if (event.kind != EventKind::KeyValueSeparator) {
            auto span = append_to_backing(target, span_text(source, event.span));
            if (!span) {
                return take_error(span);
            }
            moved.span = *span;
        }
        copied.push_back(moved);
    }
    return copied;
}

} // namespace zev::config::parse
