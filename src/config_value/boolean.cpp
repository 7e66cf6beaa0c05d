/*
 * Maps a configuration value to true or false by trying the words first, then the empty value,
 * then the Git integer parser. When nothing fits, the result is a validation error that carries
 * the input.
 */
#include "config_value/boolean.hpp"

#include "bstr/ascii.hpp"
#include "config_value/integer.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"

namespace zev::config_value {

Result<Boolean> Boolean::try_from(std::string_view bytes) {
    for (std::string_view word : {"yes", "on", "true"}) {
        if (bstr::equals_ignoring_ascii_case(bytes, word)) {
            return Boolean{true};
        }
    }
    if (bytes.empty()) {
        return Boolean{false};
    }
    for (std::string_view word : {"no", "off", "false"}) {
        if (bstr::equals_ignoring_ascii_case(bytes, word)) {
            return Boolean{false};
        }
    }
    // The number is scaled before the test against 0, so "0k" is false and "-1" is true. One whose
    // scaling overflows, such as "9223372036854775807k", ends in the error below.
    if (auto integer = Integer::try_from(bytes)) {
        if (auto scaled = integer->scaled()) {
            return Boolean{*scaled != 0};
        }
    }
    return std::unexpected(error::make_error(
        attach_input(error::Message("Booleans need to be 'no', 'off', 'false', '' or 'yes', "
                                    "'on', 'true' or any number")
                         .with_class(error::ErrorClass::validation()),
                     bytes)));
}

} // namespace zev::config_value
