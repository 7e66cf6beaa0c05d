#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/parse/event.hpp"

namespace zev::config::section {

// The last occurrence of a key in a section: absent, written without "="
// (which reads as true for booleans), or with its decoded value.
struct ImplicitValue {
    enum class State : std::uint8_t { Absent, WithoutValue, Present };

    State state = State::Absent;
    std::string value;

    bool absent() const { return state == State::Absent; }
    bool without_value() const { return state == State::WithoutValue; }
    bool present() const { return state == State::Present; }
};

// Reading values out of a section's events. Key names compare without
// regard to ASCII case.
struct Body {
    static ImplicitValue value_implicit(std::span<const parse::Event> events,
                                        std::string_view backing, std::string_view key);
    // Every value of the key, in order; a key without "=" gives "".
    static std::vector<std::string> values(std::span<const parse::Event> events,
                                           std::string_view backing, std::string_view key);
};

// Whether two key or section names are equal without regard to ASCII case.
bool names_equal(std::string_view a, std::string_view b);

} // namespace zev::config::section
