#include "config_value/boolean.hpp"

#include "config_value/integer.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"

namespace zev::config_value {

namespace {

bool equals_ignore_case(std::string_view text, std::string_view lower_word) {
    if (text.size() != lower_word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != lower_word[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

Result<Boolean> Boolean::try_from(std::string_view bytes) {
    for (std::string_view word : {"yes", "on", "true"}) {
        if (equals_ignore_case(bytes, word)) {
            return Boolean{true};
        }
    }
    if (bytes.empty()) {
        return Boolean{false};
    }
    for (std::string_view word : {"no", "off", "false"}) {
        if (equals_ignore_case(bytes, word)) {
            return Boolean{false};
        }
    }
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
