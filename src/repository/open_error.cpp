/*
 * Builds errors for the opening of a repository and makes paths absolute against a directory the
 * caller captured. The first two functions put a general message over the specific cause, which
 * they take over; the third starts an error of its own. Paths are converted to UTF-8 with loss for
 * the messages only, since they may hold other bytes.
 */
#include "repository/open_error.hpp"

#include <fmt/format.h>

#include "bstr/utf8.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "path/components.hpp"
#include "path/path_buffer.hpp"

namespace zev::repository {

error::Error not_a_repository(error::Error cause, std::string_view path, std::source_location loc) {
    return error::raise_over(
        error::Message(
            fmt::format("\"{}\" does not appear to be a git repository", bstr::to_lossy_utf8(path)))
            .with_class(error::ErrorClass::not_found()),
        std::move(cause), loc);
}

error::Error configuration_not_loaded(error::Error cause, std::source_location loc) {
    return error::raise_over(error::Message("Repository configuration could not be loaded"),
                             std::move(cause), loc);
}

Result<std::string> make_absolute_with_captured_dir(std::string_view path,
                                                    std::string_view current_dir,
                                                    std::source_location loc) {
    std::string joined = path::join(current_dir, path);
    // A relative `current_dir` leaves the result relative: "a" joined onto "b/c" is refused, not
    // completed from the process's own directory.
    if (path::is_absolute(joined)) {
        return joined;
    }
    return std::unexpected(error::make_error(
        error::Message(fmt::format("Cannot make path '{}' absolute using captured directory '{}'",
                                   bstr::to_lossy_utf8(path), bstr::to_lossy_utf8(current_dir)))
            .with_class(error::ErrorClass::validation()),
        loc));
}

} // namespace zev::repository
