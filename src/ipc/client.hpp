#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "error/result.hpp"

namespace zev::ipc {

// The most reply bytes a client accepts.
inline constexpr std::size_t kReplyLimit = 33554432;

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

  private:
    IpcRequest(Kind kind, std::string bytes) : kind_(kind), bytes_(std::move(bytes)) {}

    Kind kind_;
    std::string bytes_;
};

// One request and its reply over a fresh connection, within 5 s in all. The
// reply comes back unchanged.
Result<std::string> ipc_exchange(std::string_view endpoint, const IpcRequest& request);

// Whether a daemon accepts connections on `endpoint`. A missing socket, a
// missing directory and a file nobody listens on all mean no.
Result<bool> probe_endpoint(std::string_view endpoint);

} // namespace zev::ipc
