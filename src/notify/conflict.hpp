#pragma once

#include <source_location>
#include <string>

#include "error/exn.hpp"
#include "error/message.hpp"

namespace zev::notify {

// The watches no longer match the tree: callers answer by re-registering.
inline error::Error conflict(std::string text,
                             std::source_location loc = std::source_location::current()) {
    return error::make_error(
        error::Message(std::move(text)).with_class(error::ErrorClass::conflict()), loc);
}

} // namespace zev::notify
