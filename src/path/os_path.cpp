/*
 * Returns an empty success for a usable path. A refused one gives a validation error that carries
 * the offending value and the source location of the caller, not of this function.
 */
#include "path/os_path.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "error/exn.hpp"
#include "error/message.hpp"

namespace zev::path {

Result<void> check_os_path(std::string_view path, std::source_location location) {
    using error::Message;
    if (path.find('\0') != std::string_view::npos) {
        return std::unexpected(Message("Paths handed to the operating system must not contain "
                                       "NUL bytes")
                                   .with("path", error::path_value(path))
                                   .into_validation_error(location));
    }
    // The limit itself is allowed: where PATH_MAX is 4096, a path of 4095 bytes passes and one of
    // 4096 fails.
    if (path.size() > kMaxOsPathBytes) {
        return std::unexpected(
            Message(fmt::format("Paths handed to the operating system must not be longer than {} "
                                "bytes",
                                kMaxOsPathBytes))
                .with("actual", static_cast<std::uint64_t>(path.size()))
                .with("limit", static_cast<std::uint64_t>(kMaxOsPathBytes))
                .into_validation_error(location));
    }
    return {};
}

} // namespace zev::path
