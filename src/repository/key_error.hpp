#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>

#include "error/error.hpp"
#include "error/message.hpp"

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

// The key error raised over the failed conversion of a negative number to
// an unsigned one ("number too small to fit in target type"), both at `loc`.
error::Error
raise_key_error_over_negative(error::Message key_error,
                              std::source_location loc = std::source_location::current());

} // namespace zev::repository
