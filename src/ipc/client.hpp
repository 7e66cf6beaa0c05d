#pragma once

#include <string>
#include <string_view>

#include "error/result.hpp"
#include "ipc/limits.hpp"

namespace zev::ipc {

// One client request: "quit", "flush", or a token sent unchanged.
class IpcRequest {
  public:
    enum class Kind { Quit, Flush, Query };

    static IpcRequest quit() { return IpcRequest(Kind::Quit, "quit"); }
    static IpcRequest flush() { return IpcRequest(Kind::Flush, "flush"); }
    static IpcRequest query(std::string token) { return IpcRequest(Kind::Query, std::move(token)); }

    Kind kind() const { return kind_; }
    // The bytes sent.
    std::string_view bytes() const { return bytes_; }
    // Whether the daemon reads a request this long.
    bool within_limit() const { return bytes_.size() <= kRequestLimit; }

  private:
    IpcRequest(Kind kind, std::string bytes) : kind_(kind), bytes_(std::move(bytes)) {}

    Kind kind_;
    std::string bytes_;
};

// One request and its reply over a fresh connection, within 5 s in all. The
// reply comes back unchanged. A request over the daemon's limit is refused
// before connecting, with the class `Validation`.
Result<std::string> ipc_exchange(std::string_view endpoint, const IpcRequest& request);

// Whether a daemon accepts connections on `endpoint`. A missing socket, a
// missing directory and a file nobody listens on all mean no.
Result<bool> probe_endpoint(std::string_view endpoint);

} // namespace zev::ipc
