#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string_view>

#include "error/error.hpp"
#include "error/message.hpp"
#include "error/result.hpp"
#include "error/value.hpp"

namespace zev::repository {

class Key;

// `text` (class Validation) naming `key` in "key" and, when the key is
// linked to an environment variable, that variable in
// "environment_override".
error::Message key_error(const Key& key, std::string_view text);

// `key_error` with the offending number in "input".
error::Message key_error_with_input(const Key& key, std::string_view text, std::int64_t input);

// Sets "environment_override" to `variable`, replacing an earlier value.
error::Message attach_environment_override(error::Message message, std::string_view variable);

// The key error raised over the failure that caused it, both at `loc`.
error::Error raise_key_error(error::Message key_error, error::Error lower,
                             std::source_location loc = std::source_location::current());

// "Invalid configuration value" for `core.sharedRepository` with the value
// in "input".
error::Message shared_repository_value_error(std::string_view value);

// The "input" attribute of the first message along the chain that has one.
const error::Value* first_input_attribute(const error::Error& error);

// A boolean lookup of `key` with a failure turned into "Invalid boolean"
// naming the key, raised over the parse error.
Result<std::optional<bool>>
invalid_boolean(const Key& key, Result<std::optional<bool>> lookup,
                std::source_location loc = std::source_location::current());

// An integer lookup of `key` as an unsigned number: a failed lookup, and a
// negative value (carried in "input"), become "Could not parse an unsigned
// integer" naming the key.
Result<std::optional<std::uint64_t>>
unsigned_from_integer(const Key& key, Result<std::optional<std::int64_t>> lookup,
                      std::source_location loc = std::source_location::current());

} // namespace zev::repository
