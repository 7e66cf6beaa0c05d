#pragma once

#include <source_location>
#include <string_view>

#include "error/result.hpp"

namespace zev::config_value {

// A Git boolean: "yes", "on", "true", "no", "off", "false", the empty value,
// or any Git integer (true unless it scales to 0).
struct Boolean {
    bool value = false;

    static Result<Boolean> try_from(std::string_view bytes);

    friend bool operator==(Boolean, Boolean) = default;
};

} // namespace zev::config_value
