/*
 * Answers Unix socket connections one at a time on its own thread, with the same fixed bytes. The
 * constructor binds and listens before it starts the thread, so a client can connect as soon as it
 * returns. The thread and its owner share the stop flag and the connection count, both atomic.
 */
#include "fake_listener.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace zev::testing {

FakeListener::FakeListener(std::string path, std::string reply)
    : path_(std::move(path)), reply_(std::move(reply)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its NUL: with 108 bytes of sun_path, 107 characters fit and 108
    // leave listener_ at -1.
    if (path_.size() >= sizeof address.sun_path) {
        return;
    }
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) {
        return;
    }
    ::unlink(path_.c_str());
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0) {
        ::close(listener_);
        listener_ = -1;
        return;
    }
    thread_ = std::thread([this] { serve(); });
}

FakeListener::~FakeListener() {
    stop_ = true;
    if (thread_.joinable()) {
        // Join before closing, so serve() never polls a closed descriptor.
        thread_.join();
    }
    if (listener_ >= 0) {
        ::close(listener_);
        ::unlink(path_.c_str());
    }
}

void FakeListener::serve() {
    while (!stop_) {
        pollfd wait{listener_, POLLIN, 0};
        if (::poll(&wait, 1, 20) <= 0) {
            continue;
        }
        int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            continue;
        }
        ++connections_;
        // The request: up to its flush packet, the end, or a second of quiet.
        std::string request;
        // Testing the tail of all bytes so far finds a flush split across two reads.
        while (request.size() < 4 || request.compare(request.size() - 4, 4, "0000") != 0) {
            pollfd in{connection, POLLIN, 0};
            if (::poll(&in, 1, 1000) <= 0) {
                break;
            }
            char buffer[4096];
            ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            request.append(buffer, static_cast<std::size_t>(n));
        }
        // A bare connect that sends nothing is counted above but gets no bytes back.
        if (!request.empty()) {
            (void)::send(connection, reply_.data(), reply_.size(), MSG_NOSIGNAL);
        }
        ::close(connection);
    }
}

} // namespace zev::testing
