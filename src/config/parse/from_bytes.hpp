#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/parse/error.hpp"
#include "config/parse/event.hpp"
#include "config/parse/header.hpp"

namespace zev::config::parse {

// A section as parsed: its header and the events after it, up to the next
// header or the end of input.
struct ParsedSection {
    section::Header header;
    std::vector<Event> events;
};

// The result of a parse. Every span points into `backing`, an exact copy of
// the input (a byte-order mark included).
struct Events {
    std::vector<Event> front_matter;
    std::string backing;
    std::vector<ParsedSection> sections;
};

// Sees every event but headers, with its text, and answers whether it is
// recorded.
using EventFilter = std::function<bool(const Event& event, std::string_view text)>;

// Keeps headers, names, separators and values; drops comments, line ends and
// white space.
bool lossy_filter(const Event& event, std::string_view text);

// Parses Git configuration text. Fails with `InputTooLarge` above the span
// limit, or with the line and rest of the input where the text stops making
// sense; nothing of a failed parse survives.
std::expected<Events, Error> from_bytes(std::string_view input,
                                        const EventFilter& filter = nullptr);

} // namespace zev::config::parse
