/*
 * Renders an error into a new string through its display or debug method, passing the alternate
 * flag on in the formatter.
 */
#include "error/error_object.hpp"

namespace zev::error {

std::string display_string(const ErrorObject& error, bool alternate) {
    std::string out;
    Formatter f{out, alternate};
    error.display(f);
    return out;
}

std::string debug_string(const ErrorObject& error, bool alternate) {
    std::string out;
    Formatter f{out, alternate};
    error.debug(f);
    return out;
}

} // namespace zev::error
