/*
 * Expands the leading marker of a configured path: the install prefix, the current user's home or
 * a named user's home. The marker picks which field of the context is needed, and only that field
 * is checked, so a context with gaps still serves paths that do not use them. A needed but absent
 * entry gives a not-found error, and a user name that is not UTF-8 a validation error.
 */
#include "config_value/path.hpp"

#include "bstr/utf8.hpp"
#include "config_value/integer.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "path/path_buffer.hpp"

namespace zev::config_value {

namespace {

constexpr std::string_view kPrefixMarker = "%(prefix)/";

Result<std::string> missing(const char* text,
                            std::source_location loc = std::source_location::current()) {
    return std::unexpected(
        error::make_error(error::Message(text).with_class(error::ErrorClass::not_found()), loc));
}

} // namespace

Result<std::string> Path::interpolate(const interpolate::Context& context) && {
    // The views below point into this string, so it has to live until the function returns.
    std::string taken = std::move(value);
    std::string_view text = taken;
    if (text.empty()) {
        return missing("path is missing");
    }
    if (text.size() >= kPrefixMarker.size() && text.starts_with(kPrefixMarker)) {
        if (!context.install_dir) {
            return missing("git install dir is missing");
        }
        return path::join(*context.install_dir, text.substr(kPrefixMarker.size()));
    }
    if (text.front() != '~') {
        return taken;
    }
    std::string_view after_tilde = text.substr(1);
    std::size_t slash = after_tilde.find('/');
    // Without a slash, find gives npos and the user is all that follows the tilde. So "~bob" has
    // user "bob" and no rest, "~/x" an empty user and rest "x", and "~/" an empty rest that is
    // still joined.
    std::string_view user = after_tilde.substr(0, slash);
    std::optional<std::string_view> rest;
    if (slash != std::string_view::npos) {
        rest = after_tilde.substr(slash + 1);
    }
    std::string home;
    if (user.empty()) {
        if (!context.home_dir) {
            return missing("home dir is missing");
        }
        home = *context.home_dir;
    } else {
        if (!context.home_for_user) {
            return missing("home for user lookup is missing");
        }
        if (!bstr::is_valid_utf8(user)) {
            return std::unexpected(
                error::make_error(attach_input(error::Message("Ill-formed UTF-8 in username")
                                                   .with_class(error::ErrorClass::validation()),
                                               user)));
        }
        auto found = context.home_for_user(user);
        if (!found) {
            return missing("pwd user info is missing");
        }
        home = std::move(*found);
    }
    if (!rest) {
        return home;
    }
    return path::join(home, *rest);
}

} // namespace zev::config_value
