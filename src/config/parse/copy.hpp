#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/parse/event.hpp"
#include "config/parse/header.hpp"
#include "error/result.hpp"

namespace zev::config::parse {

// Every span of an event or header moved `delta` bytes further; fails with
// the span error and leaves the target unchanged.
Result<void> rebase_event(Event& event, std::uint64_t delta);
Result<void> rebase_header(section::Header& header, std::uint64_t delta);

// The texts of a header or of events appended to `target`, returned with
// spans into `target`. The first append that fails ends the copy.
Result<section::Header> copy_header_to_backing(const section::Header& header,
                                               std::string_view source, std::string& target);
Result<std::vector<Event>> copy_events_to_backing(std::span<const Event> events,
                                                  std::string_view source, std::string& target);

} // namespace zev::config::parse
