#pragma once

#include <string>
#include <string_view>

#include "error/exn.hpp"
#include "error/io_error.hpp"
#include "error/message.hpp"

namespace zev::notify {

// `top` over a per-user inotify limit the system reported with `code`: the
// report names the setting to raise, as the kernel's own text ("no space",
// "too many open files") does not.
inline error::Error limit_reached(error::Message top, int code, std::string_view limit,
                                  std::string_view setting) {
    return error::Exn(error::IoError::from_errno(code))
        .raise(error::Message("inotify " + std::string(limit) +
                              " limit reached; raise the sysctl " + std::string(setting))
                   .with_class(error::ErrorClass::resource_exhaustion(
                       error::ResourceKind::AllocationLimit)))
        .raise(std::move(top))
        .into_error();
}

} // namespace zev::notify
