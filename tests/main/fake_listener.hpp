#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace zev::testing {

// A stand-in for a daemon on a Unix socket: it answers every connection with
// the same bytes once it has read a request up to its flush packet (or the
// end of the request), and keeps listening until it is released.
class FakeListener {
  public:
    FakeListener(std::string path, std::string reply);
    FakeListener(const FakeListener&) = delete;
    FakeListener& operator=(const FakeListener&) = delete;
    ~FakeListener();

    bool listening() const { return listener_ >= 0; }
    // The connections accepted so far.
    int connections() const { return connections_.load(); }

  private:
    void serve();

    std::string path_;
    std::string reply_;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

} // namespace zev::testing
