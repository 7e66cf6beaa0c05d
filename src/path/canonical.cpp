/*
 * Has the system's realpath resolve a path and returns the result as an owned string, or errno as
 * an error.
 */
#include "path/canonical.hpp"

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace zev::path {

error::IoResult<std::string> canonicalize(std::string_view path) {
    // The C string would end at the NUL, and a shorter, different path would be resolved.
    if (path.find('\0') != std::string_view::npos) {
        return std::unexpected(error::IoError::from_errno(EINVAL));
    }
    std::string c_path(path);
    // Given a null buffer, realpath allocates the result, which must be released with free.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(c_path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) {
        return std::unexpected(error::IoError::last_os_error());
    }
    return std::string(resolved.get());
}

} // namespace zev::path
