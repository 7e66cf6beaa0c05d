#pragma once

#include <string>
#include <string_view>

namespace zev::error {

// Where error texts are written. `alternate` asks for the alternate form of
// a text (multi-line debug, location-free reports).
struct Formatter {
    std::string& out;
    bool alternate = false;

    void write(std::string_view text) { out.append(text); }
    void write(char c) { out.push_back(c); }
};

} // namespace zev::error
