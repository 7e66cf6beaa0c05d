/*
 * Carries out the commands once the settings are known. Apart from path printing, and from run,
 * which hosts the server in this process, the functions talk to a daemon at `endpoint` through
 * ipc_exchange and probe_endpoint and hand errors back to the caller. The hook goes further: it
 * may launch a daemon and ask again.
 */
#include "cli/commands.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "bstr/utf8.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/result.hpp"
#include "ipc/client.hpp"
#include "utils/clock.hpp"
#include "utils/file_io.hpp"

namespace zev::cli {

namespace {

using error::Message;
using ipc::IpcRequest;

constexpr std::chrono::milliseconds kRunPollInterval{50};
constexpr std::chrono::seconds kStopDeadline{5};
constexpr std::chrono::milliseconds kStopProbeInterval{10};

// The default argument is evaluated at the call, so a failed write is located where print was
// called, not in here.
Result<void> print(int out, std::string_view bytes,
                   std::source_location location = std::source_location::current()) {
    if (auto written = utils::write_all(out, bytes); !written) {
        return std::unexpected(error::make_error(std::move(written.error()), location));
    }
    return {};
}

Result<void> exchange_and_print(std::string_view endpoint, const IpcRequest& request, int out,
                                std::source_location location = std::source_location::current()) {
    auto reply = ipc::ipc_exchange(endpoint, request);
    if (!reply) {
        return take_error(reply);
    }
    return print(out, *reply, location);
}

} // namespace

Result<void> run_command(server::ServerSettings settings, server::RunOptions options,
                         const std::optional<std::string>& ready_file) {
    auto handle = server::start_server(std::move(settings), options);
    if (!handle) {
        return take_error(handle);
    }
    // Written only after the server has started, since a launcher takes a matching pid in this
    // file as readiness. If it cannot be written the server is shut down, because a launcher would
    // wait for it in vain.
    if (ready_file) {
        if (auto reported = write_ready_file(*ready_file); !reported) {
            std::move(*handle).shutdown();
            return reported;
        }
    }
    while (!handle->is_finished()) {
        std::this_thread::sleep_for(kRunPollInterval);
    }
    return std::move(*handle).join();
}

Result<void> stop_command(std::string_view endpoint) {
    auto reply = ipc::ipc_exchange(endpoint, IpcRequest::quit());
    if (!reply) {
        return take_error(reply);
    }
    const auto deadline = utils::Clock::now() + kStopDeadline;
    while (true) {
        // Probing comes before the deadline test, so at least one probe is made, and an endpoint
        // that has gone counts as success even when the time is up.
        auto running = ipc::probe_endpoint(endpoint);
        if (!running) {
            return take_error(running);
        }
        if (!*running) {
            return {};
        }
        if (utils::Clock::now() >= deadline) {
            return std::unexpected(error::make_error(
                Message("filesystem monitor did not stop before the shutdown deadline")
                    .with_class(error::ErrorClass::conflict())));
        }
        std::this_thread::sleep_for(kStopProbeInterval);
    }
}

Result<void> status_command(std::string_view endpoint) {
    auto running = ipc::probe_endpoint(endpoint);
    if (!running) {
        return take_error(running);
    }
    if (!*running) {
        return std::unexpected(error::make_error(Message("filesystem monitor is not running")
                                                     .with_class(error::ErrorClass::conflict())));
    }
    return {};
}

Result<void> flush_command(std::string_view endpoint, int out) {
    return exchange_and_print(endpoint, IpcRequest::flush(), out);
}

Result<void> query_command(std::string_view endpoint, const std::string& token, int out) {
    return exchange_and_print(endpoint, IpcRequest::query(token), out);
}

Result<void> hook_command(std::string_view endpoint, const std::string& token,
                          const LaunchRequest& launch, int out) {
    const IpcRequest request = IpcRequest::query(token);
    auto first = ipc::ipc_exchange(endpoint, request);
    if (first) {
        return print(out, *first);
    }
    if (!request.within_limit()) {
        // Starting a daemon cannot help: none reads a request this long.
        return take_error(first);
    }
    // A failed start is not returned yet: another process may have brought up a daemon meanwhile,
    // which makes launch_daemon refuse but lets the second query succeed. The start's error
    // matters only when that query fails too.
    Result<void> started = launch_daemon(launch);
    auto second = ipc::ipc_exchange(endpoint, request);
    if (!second) {
        return std::unexpected(
            start_and_query_error(std::move(started), std::move(second.error())));
    }
    return print(out, *second);
}

Result<void> path_command(std::string_view endpoint, int out) {
    // Bytes that are not valid UTF-8 are replaced in the output, so the printed text can differ
    // from the real endpoint.
    std::string line = bstr::to_lossy_utf8(endpoint);
    line.push_back('\n');
    return print(out, line);
}

} // namespace zev::cli
