#include "path/read_link.hpp"

#include <unistd.h>

namespace zev::path {

error::IoResult<std::string> read_link(const char* path) {
    std::string target(256, '\0');
    for (;;) {
        ssize_t length = ::readlink(path, target.data(), target.size());
        if (length < 0) {
            return std::unexpected(error::IoError::last_os_error());
        }
        // A full buffer may mean a cut-off target: read again with more room.
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

} // namespace zev::path
