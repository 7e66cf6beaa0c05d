#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"

namespace zev::config_value {

namespace interpolate {

// What a path value may refer to: the installation directory for
// "%(prefix)/", the home directory for "~" and a lookup of other users'
// home directories for "~name".
struct Context {
    std::optional<std::string> install_dir;
    std::optional<std::string> home_dir;
    std::function<std::optional<std::string>(std::string_view user)> home_for_user;
};

} // namespace interpolate

// A path as written in a configuration value.
struct Path {
    std::string value;

    // The path with a leading "%(prefix)/", "~/" or "~name/" replaced by the
    // directory it names; other values unchanged.
    Result<std::string> interpolate(const interpolate::Context& context) &&;
};

} // namespace zev::config_value
