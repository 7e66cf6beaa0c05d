/*
 * Talks to the daemon as a client: either one request and its reply, or a bare check that
 * something accepts connections. Both go through `connect_endpoint`, and the stream it returns
 * carries the deadline that sending and receiving then share. A failure is wrapped in a message
 * naming the stage, with the original error kept beneath it.
 */
#include "ipc/client.hpp"

#include <cstdint>

#include "error/exn.hpp"
#include "error/message.hpp"
#include "ipc/connect.hpp"
#include "ipc/limits.hpp"
#include "packetline/message.hpp"

namespace zev::ipc {

using error::IoErrorKind;
using error::Message;

Result<std::string> ipc_exchange(std::string_view endpoint, const IpcRequest& request) {
    if (!request.within_limit()) {
        // Sent, it would be dropped unanswered, which looks like no daemon at all.
        return std::unexpected(
            Message("request is longer than the filesystem monitor accepts")
                .with("actual", static_cast<std::uint64_t>(request.bytes().size()))
                .with("limit", static_cast<std::uint64_t>(kRequestLimit))
                .into_validation_error());
    }
    auto stream = connect_endpoint(endpoint);
    if (!stream) {
        return std::unexpected(error::raise_over(Message("connecting to the filesystem monitor"),
                                                 std::move(stream.error())));
    }
    if (auto sent = packetline::write_ipc_message(*stream, request.bytes()); !sent) {
        return std::unexpected(
            error::raise_over(Message("sending an IPC query"), std::move(sent.error())));
    }
    // Time spent on connecting and sending is gone from the same 5 s: if they took 2 s, 3 s are
    // left for the reply.
    auto reply = packetline::read_ipc_message(*stream, kReplyLimit);
    if (!reply) {
        return std::unexpected(error::raise_over(Message("reading the filesystem monitor response"),
                                                 std::move(reply.error())));
    }
    // The outer result tells of a failed read, the inner optional of a connection that ended
    // without a message; an empty reply is still a reply.
    if (!reply->has_value()) {
        return std::unexpected(
            error::make_error(Message("filesystem monitor closed without a response")));
    }
    return std::move(**reply);
}

Result<bool> probe_endpoint(std::string_view endpoint) {
    auto stream = connect_endpoint(endpoint);
    // No request is sent; the stream is simply dropped, so a daemon sees a connection without a
    // query.
    if (stream) {
        return true;
    }
    IoErrorKind kind = stream.error().kind();
    // A daemon of another user fails the peer check with PermissionDenied and so ends as an error,
    // not as "no".
    if (kind == IoErrorKind::NotFound || kind == IoErrorKind::ConnectionRefused) {
        return false;
    }
    // Not "nobody listens": something at or above the endpoint is wrong, and
    // the user needs to know where.
    return std::unexpected(error::raise_over(Message("probing the filesystem monitor endpoint")
                                                 .with("path", error::path_value(endpoint)),
                                             std::move(stream.error())));
}

} // namespace zev::ipc
