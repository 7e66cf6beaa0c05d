/*
 * Throws a failed invariant as a Panic and formats the line that reports one. The thrown object
 * owns its message and location, so whoever catches it can still build the diagnostic after the
 * stack has unwound.
 */
#include "error/panic.hpp"

#include <fmt/format.h>

#include "error/location.hpp"

namespace zev::error {

void panic(std::string message, std::source_location location) {
    throw Panic{std::move(message), location};
}

std::string panic_diagnostic(const Panic& panic, std::string_view thread_name) {
    return fmt::format("thread '{}' panicked at {}:{}: {}", thread_name,
                       shorten_location_path(panic.location.file_name()), panic.location.line(),
                       panic.message);
}

std::string panic_diagnostic(std::string_view thread_name, std::string_view what) {
    return fmt::format("thread '{}' panicked: {}", thread_name, what);
}

} // namespace zev::error
