/*
 * Calls getcwd with a buffer that starts at 256 bytes and doubles on each ERANGE, so long paths
 * still fit; another errno is returned as the error.
 */
#include "discover/current_dir.hpp"

#include <cerrno>

#include <unistd.h>

namespace zev::discover {

std::expected<std::string, error::IoError> current_dir() {
    std::string buffer(256, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            // Drops the unused tail after the terminating NUL.
            buffer.resize(buffer.find('\0'));
            return buffer;
        }
        if (errno != ERANGE) {
            return std::unexpected(error::IoError::last_os_error());
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace zev::discover
