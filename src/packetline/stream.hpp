#pragma once

#include <cstddef>
#include <expected>
#include <span>

#include "error/io_error.hpp"

namespace zev::packetline {

// The byte transport that packet lines travel over. Every operation is
// bounded by whatever deadline the implementation carries.
class Stream {
  public:
    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    virtual ~Stream() = default;

    // Receives at most `buffer.size()` (> 0) bytes; 0 means end of stream.
    virtual error::IoResult<std::size_t> recv_until(std::span<char> buffer) = 0;
    // Fills the whole buffer or fails (UnexpectedEof at end of stream).
    virtual error::IoResult<void> recv_exact(std::span<char> buffer) = 0;
    // Sends every byte or fails.
    virtual error::IoResult<void> send_all(std::span<const char> bytes) = 0;

  protected:
    Stream(Stream&&) = default;
    Stream& operator=(Stream&&) = default;
};

} // namespace zev::packetline
