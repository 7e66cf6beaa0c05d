/*
 * Checks key names and wraps the good ones in ValueName. The constructor is private and try_from
 * is the way in from text, so code that receives a ValueName need not check it again.
 */
#include "config/file/value_name.hpp"

#include "error/exn.hpp"
#include "error/message.hpp"

namespace zev::config {

namespace {

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_valid(std::string_view bytes) {
    // The empty test comes first because front() needs a character. "a-1" passes, while "1a" and
    // "-a" fail on their first character.
    if (bytes.empty() || !is_letter(bytes.front())) {
        return false;
    }
    for (char c : bytes) {
        if (!is_letter(c) && !(c >= '0' && c <= '9') && c != '-') {
            return false;
        }
    }
    return true;
}

} // namespace

Result<ValueName> ValueName::try_from(std::string_view bytes, std::source_location loc) {
    if (!is_valid(bytes)) {
        return std::unexpected(error::make_error(
            error::Message("Valid value names consist of alphanumeric characters or dashes, "
                           "starting with an alphabetic character.")
                .with_class(error::ErrorClass::validation())
                .with("input", error::bytes_value(bytes)),
            loc));
    }
    return ValueName(std::string(bytes));
}

} // namespace zev::config
