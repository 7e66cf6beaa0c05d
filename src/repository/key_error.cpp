#include "repository/key_error.hpp"

#include "error/exn.hpp"
#include "repository/key.hpp"
#include "utils/parse_int.hpp"

namespace zev::repository {

error::Message key_error(const Key& key, std::string_view text) {
    error::Message message{std::string(text)};
    message.with_class(error::ErrorClass::validation())
        .with("key", error::string_value(key.logical_name()));
    if (auto variable = key.environment_override()) {
        return attach_environment_override(std::move(message), *variable);
    }
    return message;
}

error::Message key_error_with_input(const Key& key, std::string_view text, std::int64_t input) {
    error::Message message = key_error(key, text);
    message.with("input", error::Value(input));
    return message;
}

error::Message attach_environment_override(error::Message message, std::string_view variable) {
    message.with("environment_override", error::string_value(variable));
    return message;
}

error::Error raise_key_error(error::Message key_error, error::Error lower,
                             std::source_location loc) {
    return error::raise_over(std::move(key_error), std::move(lower), loc);
}

error::Error raise_key_error_over_negative(error::Message key_error, std::source_location loc) {
    return error::raise_over(std::move(key_error),
                             utils::ParseIntegerError(utils::IntErrorKind::Underflow), loc);
}

} // namespace zev::repository
