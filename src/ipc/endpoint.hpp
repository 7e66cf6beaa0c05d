#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "error/io_error.hpp"
#include "utils/fd.hpp"

namespace zev::ipc {

// The endpoint this server bound: its listening socket and the identity of
// the socket file, so that only that very file is ever deleted. Releasing it
// removes the file when unchanged and closes the listener.
class BoundEndpoint {
  public:
    BoundEndpoint(std::string path, std::uint64_t device, std::uint64_t inode,
                  utils::OwnedFd listener)
        : path_(std::move(path)), device_(device), inode_(inode), listener_(std::move(listener)) {}
    BoundEndpoint(BoundEndpoint&& other) noexcept = default;
    BoundEndpoint& operator=(BoundEndpoint&& other) noexcept;
    BoundEndpoint(const BoundEndpoint&) = delete;
    BoundEndpoint& operator=(const BoundEndpoint&) = delete;
    ~BoundEndpoint();

    const std::string& path() const { return path_; }
    std::uint64_t device() const { return device_; }
    std::uint64_t inode() const { return inode_; }
    int listener() const { return listener_.get(); }

    // Whether the file at `path` is still the socket this server bound.
    bool unchanged() const;

  private:
    void release();

    std::string path_;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
    utils::OwnedFd listener_;
};

// Takes the endpoint under "<path>.lock": fails when a daemon answers on it,
// removes a stale socket file of this user, refuses any other file, binds,
// makes the socket file 0600 and listens (non-blocking).
error::IoResult<BoundEndpoint> acquire_endpoint(std::string_view path);

// A listening Unix socket at `path` (any length), close-on-exec, mode 0600.
error::IoResult<utils::OwnedFd> bind_endpoint(std::string_view path);

// Whether a lock failure stands for a lock that is still held.
bool is_retryable(const error::Error& lock_error);

} // namespace zev::ipc
