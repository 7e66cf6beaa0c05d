/*
 * Reads the values of a key from a section's event list. value_implicit searches backwards for the
 * last occurrence and also tells whether it had a "=", while values runs forwards and collects
 * each value in order. Both match names through names_equal and decode the raw text with the
 * normalize functions, so callers get plain values and not the spelling in the file.
 */
#include "config/parse/body.hpp"

#include "config/parse/normalize.hpp"

namespace zev::config::section {

using parse::EventKind;

namespace {

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool names_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    // Only 'A' to 'Z' are folded; other bytes, such as those of UTF-8 letters, have to match
    // exactly.
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

ImplicitValue Body::value_implicit(std::span<const parse::Event> events, std::string_view backing,
                                   std::string_view key) {
    // Starts one past the end and tests for 0 before stepping down, so the unsigned index cannot
    // wrap and an empty list reads as absent. Going backwards makes the last occurrence win.
    std::size_t index = events.size();
    for (;;) {
        if (index == 0) {
            return ImplicitValue{};
        }
        --index;
        const parse::Event& event = events[index];
        if (event.kind == EventKind::SectionValueName && names_equal(event.text(backing), key)) {
            break;
        }
    }
    std::size_t at = index + 1;
    while (at < events.size() && events[at].kind == EventKind::Whitespace) {
        ++at;
    }
    // The first event after the white space decides: anything but a separator, or the end of the
    // list, means the key was written without "=".
    if (at == events.size() || events[at].kind != EventKind::KeyValueSeparator) {
        return ImplicitValue{ImplicitValue::State::WithoutValue, {}};
    }
    std::vector<std::string_view> parts;
    for (++at; at < events.size(); ++at) {
        const parse::Event& event = events[at];
        if (event.kind == EventKind::Value) {
            return ImplicitValue{ImplicitValue::State::Present,
                                 parse::normalize(event.text(backing)).into_owned()};
        }
        // A value continued over several lines comes as ValueNotDone pieces closed by a ValueDone.
        // The pieces are decoded together, and other events between them are passed over.
        if (event.kind == EventKind::ValueNotDone) {
            parts.push_back(event.text(backing));
        } else if (event.kind == EventKind::ValueDone) {
            parts.push_back(event.text(backing));
            return ImplicitValue{ImplicitValue::State::Present, parse::normalize_continued(parts)};
        } else if (event.kind == EventKind::SectionValueName) {
            // The next key has begun; going on would return its value for this key.
            break;
        }
    }
    // A separator without its value events cannot come from the parser or
    // from editing; read whatever parts there are.
    return ImplicitValue{ImplicitValue::State::Present, parse::normalize_continued(parts)};
}

std::vector<std::string> Body::values(std::span<const parse::Event> events,
                                      std::string_view backing, std::string_view key) {
    std::vector<std::string> found;
    // True from a matching name until its value is complete. For "a=1", "b=2", "A=3" and key "a"
    // it is set at the first and third names, giving "1" and "3".
    bool armed = false;
    std::vector<std::string_view> parts;
    for (const parse::Event& event : events) {
        switch (event.kind) {
        case EventKind::SectionValueName:
            armed = names_equal(event.text(backing), key);
            // Drops pieces left from an earlier key, so they cannot run into this key's value.
            parts.clear();
            break;
        case EventKind::Value:
            if (armed) {
                found.push_back(parse::normalize(event.text(backing)).into_owned());
                armed = false;
            }
            break;
        case EventKind::ValueNotDone:
            if (armed) {
                parts.push_back(event.text(backing));
            }
            break;
        case EventKind::ValueDone:
            if (armed) {
                parts.push_back(event.text(backing));
                found.push_back(parse::normalize_continued(parts));
                parts.clear();
                armed = false;
            }
            break;
        default:
            break;
        }
    }
    return found;
}

} // namespace zev::config::section
