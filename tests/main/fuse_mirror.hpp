#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace zev::testing {

// A read-only mirror of a directory on a FUSE mount, served by a thread of
// this process: a filesystem that reports itself as network-like (FUSE), so
// that the executable puts its endpoint in a socket directory. Only the
// superuser can mount it; `mounted()` says whether it worked. Unmounted on
// release.
class FuseMirror {
  public:
    FuseMirror(std::string source, std::string mount_point);
    FuseMirror(const FuseMirror&) = delete;
    FuseMirror& operator=(const FuseMirror&) = delete;
    ~FuseMirror();

    bool mounted() const { return mounted_; }

  private:
    void serve();
    void handle(const char* request, std::size_t size);
    std::string path_of(std::uint64_t node) const;
    std::uint64_t node_of(const std::string& path);

    std::string source_;
    std::string mount_point_;
    int fd_ = -1;
    bool mounted_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::map<std::uint64_t, std::string> paths_;
    std::map<std::string, std::uint64_t> nodes_;
    std::map<std::uint64_t, std::vector<std::string>> listings_;
    std::uint64_t next_handle_ = 1;
};

} // namespace zev::testing
