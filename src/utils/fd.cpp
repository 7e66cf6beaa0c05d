#include "utils/fd.hpp"

#include <unistd.h>

namespace zev::utils {

void OwnedFd::reset(int fd) {
    if (fd_ >= 0 && fd_ != fd) {
        // Linux releases the descriptor even when close reports EINTR; never retry.
        ::close(fd_);
    }
    fd_ = fd;
}

} // namespace zev::utils
