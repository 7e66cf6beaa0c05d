/*
 * Builds the errors that configuration lookups return: not-found errors from a plain text, and a
 * validation error raised over the cause of a failed boolean. The source location is handed
 * through each call, so an error carries the place its caller gave.
 */
#include "config/file/lookup_errors.hpp"

#include "config/file/lookup_key.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"

namespace zev::config {

error::Error lookup_error(const char* text, std::source_location loc) {
    return error::make_error(error::Message(text).with_class(error::ErrorClass::not_found()), loc);
}

error::Error key_missing_error(std::source_location loc) {
    return lookup_error("The key does not exist in the requested section", loc);
}

error::Error invalid_boolean(const LookupKey& key, error::Error cause, std::source_location loc) {
    error::Message message("Invalid boolean");
    message.with_class(error::ErrorClass::validation())
        .with("key", error::string_value(key.logical_name()));
    // Added only for a linked key, so an error without this attribute means no variable is linked.
    if (auto variable = key.environment_override()) {
        message.with("environment_override", error::string_value(*variable));
    }
    return error::raise_over(std::move(message), std::move(cause), loc);
}

} // namespace zev::config
