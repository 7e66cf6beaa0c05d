#pragma once

#include "error/io_error.hpp"
#include "packetline/stream.hpp"

namespace zev::fsmonitor {

using packetline::IoResult;

// The errno of the calling thread as an I/O error.
inline error::IoError last_io_error() {
    return error::IoError::last_os_error();
}

} // namespace zev::fsmonitor
