#pragma once

#include <string>

#include "error/error.hpp"
#include "error/message.hpp"

namespace zev::config_value::testing {

// The root message of an error; fails the test when it is something else.
inline const error::Message* root_message(const error::Error& error) {
    return dynamic_cast<const error::Message*>(&error.first().resolve());
}

inline std::string root_text(const error::Error& error) {
    const error::Message* message = root_message(error);
    return message != nullptr ? message->text() : std::string("<not a Message>");
}

inline const error::Value* root_input(const error::Error& error) {
    const error::Message* message = root_message(error);
    return message != nullptr ? message->attribute("input") : nullptr;
}

} // namespace zev::config_value::testing
