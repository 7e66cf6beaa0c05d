#pragma once

#include <string>
#include <string_view>

#include "config/file/file.hpp"
#include "error/error.hpp"
#include "error/message.hpp"
#include "error/value.hpp"

namespace zev::repository::testing {

// The message of an error's first entry; fails the test when it is none.
const error::Message& top_message(const error::Error& error);

// The message of the entry right below the first.
const error::Message& cause_message(const error::Error& error);

// An attribute as the report shows it ("\"x\"", "-1"); empty when missing.
std::string attribute_text(const error::Message& message, std::string_view key);

// A configuration file parsed from `text` with the given origin.
config::File file_from(std::string text, config::Source source, config_value::Trust trust,
                       std::optional<std::string> path = std::nullopt);

} // namespace zev::repository::testing
