#pragma once

#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "error/error.hpp"

namespace zev::config {

// What the typed lookups need of a declared configuration key: where it is
// set and how errors name it. The typed key tree implements it.
class LookupKey {
  public:
    LookupKey() = default;
    LookupKey(const LookupKey&) = default;
    LookupKey& operator=(const LookupKey&) = default;
    virtual ~LookupKey() = default;

    // The Git section name, the subsection (if the key lives in one) and
    // the key name as written in a file.
    virtual std::string_view section_name() const = 0;
    virtual std::optional<std::string_view> subsection_name() const = 0;
    virtual std::string_view value_name() const = 0;
    // The name errors show, "core.fileMode".
    virtual std::string logical_name() const = 0;
    // The environment variable linked to the key, if any.
    virtual std::optional<std::string_view> environment_override() const = 0;
};

// "Invalid boolean" naming `key` (attributes "key" and, when linked,
// "environment_override"), raised over `cause`.
error::Error invalid_boolean(const LookupKey& key, error::Error cause,
                             std::source_location loc = std::source_location::current());

} // namespace zev::config
