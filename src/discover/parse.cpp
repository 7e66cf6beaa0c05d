/*
 * Extracts the path from a ".git" file's content, or fails with a validation error that carries
 * the rejected content.
 */
#include "discover/parse.hpp"

#include "error/exn.hpp"
#include "error/message.hpp"

namespace zev::discover {

namespace {

constexpr std::string_view kPrefix = "gitdir: ";

} // namespace

Result<std::string> parse_dot_git_file(std::string_view content) {
    if (content.starts_with(kPrefix)) {
        std::string_view path = trim_end_whitespace(content.substr(kPrefix.size()));
        // A prefix followed only by white space names no path and gets the same error as a missing
        // prefix.
        if (!path.empty()) {
            return std::string(path);
        }
    }
    return std::unexpected(
        error::make_error(error::Message("Format should be 'gitdir: <path>', but got")
                              .with_class(error::ErrorClass::validation())
                              .with("input", error::bytes_value(content))));
}

} // namespace zev::discover
