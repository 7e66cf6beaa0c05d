#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "error/chain.hpp"
#include "ipc/client.hpp"
#include "ipc/connect.hpp"
#include "ipc/short_path.hpp"
#include "ipc/socket_address.hpp"
#include "ipc/stream.hpp"
#include "packetline/message.hpp"
#include "support/print_fields.hpp"
#include "support/socket_support.hpp"
#include "support/temp_dir.hpp"

namespace zev::ipc {
namespace {

using error::IoErrorKind;

TEST(UnixSocketAddress, LengthsAroundTheField) {
    // The length counts two bytes for the family, the path and a closing NUL where it fits: 2 +
    // 107 + 1 = 110.
    auto short_one = unix_socket_address(std::string(107, 'a'));
    ASSERT_TRUE(short_one);
    EXPECT_EQ(short_one->length, 110u);
    EXPECT_EQ(short_one->address.sun_path[107], '\0');

    // 108 characters fill the field and leave no room for the NUL, so 2 + 108 gives 110 again.
    // Linux accepts such an address.
    auto full = unix_socket_address(std::string(108, 'a'));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->length, 110u);

    // 2 + 2 + 1 = 5: the length follows the path, not the size of the whole struct.
    auto small = unix_socket_address("/a");
    ASSERT_TRUE(small);
    EXPECT_EQ(small->length, 5u);

    auto too_long = unix_socket_address(std::string(109, 'a'));
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().raw_os_error(), ENAMETOOLONG);

    // The NUL test comes before the length test.
    auto with_nul = unix_socket_address(std::string(200, 'a') + std::string(1, '\0'));
    // This path has both faults, a NUL and 201 characters, and must give EINVAL instead of
    // ENAMETOOLONG.
    ASSERT_FALSE(with_nul);
    EXPECT_EQ(with_nul.error().raw_os_error(), EINVAL);
}

// An absent part differs from an empty one: "a" has the parent "", while "///" has no parent at
// all.
struct SplitCase {
    const char* path;
    std::optional<std::string> parent;
    std::optional<std::string> name;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    zev::test_cases::print_fields(os, c.path, c.parent, c.name);
}

class SplitParentAndName : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitParentAndName, ByComponents) {
    PathSplit split = split_parent_and_name(GetParam().path);
    EXPECT_EQ(split.parent, GetParam().parent);
    EXPECT_EQ(split.name, GetParam().name);
}

// Repeated and trailing slashes and "." components vanish, so "/a//b/" and "/a/./b" both split
// like "/a/b". A final ".." is no usable name, though its parent is still reported.
INSTANTIATE_TEST_SUITE_P(
    Paths, SplitParentAndName,
    ::testing::Values(SplitCase{"/a/b", "/a", "b"}, SplitCase{"/a//b/", "/a", "b"},
                      SplitCase{"/a", "/", "a"}, SplitCase{"///", std::nullopt, std::nullopt},
                      SplitCase{"/a/..", "/a", std::nullopt}, SplitCase{"a", "", "a"},
                      SplitCase{"/a/./b", "/a", "b"}, SplitCase{"", std::nullopt, std::nullopt}));

TEST(ShortSocketPath, LinksTheResolvedParentDirectory) {
    zev::testing::TempDir dir;
    std::string real = dir.path() + "/real";
    ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
    // The link's target is relative, so it resolves inside the temporary directory. The path below
    // goes through it and a "." to show that both are resolved away.
    ASSERT_EQ(::symlink("real", (dir.path() + "/alias").c_str()), 0);
    auto made = ShortSocketPath::create(dir.path() + "/alias/./sock");
    ASSERT_TRUE(made) << error::display_string(made.error());
    ASSERT_TRUE(made->path().ends_with("/parent/sock")) << made->path();
    // Cuts the five characters of "/sock", leaving the path of the "parent" link itself.
    std::string link = made->path().substr(0, made->path().size() - 5);
    char target[4096] = {};
    // readlink adds no terminating NUL, so the returned length decides how much of the buffer is
    // used.
    ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    ASSERT_GT(length, 0);
    // The temporary directory may itself lie behind a symlink, so the expected text is resolved
    // too. realpath allocates the result, which has to be freed here.
    char* resolved = ::realpath(real.c_str(), nullptr);
    ASSERT_NE(resolved, nullptr);
    EXPECT_EQ(std::string(target, static_cast<std::size_t>(length)), resolved);
    std::free(resolved);
}

TEST(ShortSocketPath, RefusesAParentThatCannotBeResolved) {
    zev::testing::TempDir dir;
    auto missing = ShortSocketPath::create(dir.path() + "/missing/sock");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);
    // The count of 9 keeps the text beyond the NUL; without it the string would end at "/a".
    auto with_nul = ShortSocketPath::create(dir.path() + std::string("/a\0b/sock", 9));
    ASSERT_FALSE(with_nul);
    EXPECT_EQ(with_nul.error().raw_os_error(), EINVAL);
}

TEST(IpcStream, ReceiveTimesOutAtTheDeadline) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // Keeps the other end open and silent. If it were closed, the receive would see the end of the
    // stream and not a timeout.
    utils::OwnedFd peer(fds[1]);
    // A blocking descriptor could hold recv past the deadline, so the tests make it non-blocking
    // before handing it to the stream.
    ASSERT_TRUE(set_nonblocking(fds[0]));
    // The deadline is a point in time, not a span per call, so all operations on the stream share
    // it.
    IpcStream stream(utils::OwnedFd{fds[0]}, utils::Clock::now() + std::chrono::milliseconds(50));
    char byte = 0;
    auto received = stream.recv_until(std::span<char>(&byte, 1));
    ASSERT_FALSE(received);
    EXPECT_EQ(received.error().kind(), IoErrorKind::TimedOut);
    EXPECT_EQ(error::display_string(received.error()), "IPC exchange timed out");
}

TEST(IpcStream, SendToAClosedPeerIsBrokenPipeNotASignal) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    ::close(fds[1]);
    ASSERT_TRUE(set_nonblocking(fds[0]));
    IpcStream stream(utils::OwnedFd{fds[0]}, utils::Clock::now() + std::chrono::seconds(5));
    // Writing to a closed peer raises SIGPIPE by default, which would end the whole test program;
    // getting an error back shows that the signal is suppressed.
    auto sent = stream.send_all(std::string_view("quit"));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().kind(), IoErrorKind::BrokenPipe);
}

TEST(IpcStream, ExactReceiveReportsATruncatedStream) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // The two bytes stay readable after the close. recv_exact gets 2 of the 4 it wants and then
    // meets the end of the stream.
    ASSERT_EQ(::write(fds[1], "ab", 2), 2);
    ::close(fds[1]);
    ASSERT_TRUE(set_nonblocking(fds[0]));
    IpcStream stream(utils::OwnedFd{fds[0]}, utils::Clock::now() + std::chrono::seconds(5));
    std::array<char, 4> buffer{};
    auto filled = stream.recv_exact(buffer);
    ASSERT_FALSE(filled);
    EXPECT_EQ(filled.error().kind(), IoErrorKind::UnexpectedEof);
    EXPECT_EQ(error::display_string(filled.error()), "failed to fill whole buffer");
}

TEST(ProbeEndpoint, MissingSocketFileIsNotRunning) {
    zev::testing::TempDir dir;
    std::string endpoint = dir.path() + "/missing.ipc";
    auto running = probe_endpoint(endpoint);
    ASSERT_TRUE(running);
    EXPECT_FALSE(*running);

    auto exchanged = ipc_exchange(endpoint, IpcRequest::quit());
    ASSERT_FALSE(exchanged);
    // The first 36 characters are exactly this context text; the cause that follows is left open.
    EXPECT_EQ(exchanged.error().to_string().substr(0, 36), "connecting to the filesystem monitor");
    EXPECT_TRUE(exchanged.error().has_class(error::ErrorClass::not_found()));
}

TEST(ProbeEndpoint, RegularFileIsNotRunning) {
    zev::testing::TempDir dir;
    std::string endpoint = dir.path() + "/file.ipc";
    // On Linux, connecting to a file that is not a socket is refused just like one with no
    // listener, so the probe answers false without an error.
    std::ofstream(endpoint) << "x";
    auto running = probe_endpoint(endpoint);
    ASSERT_TRUE(running);
    EXPECT_FALSE(*running);
}

TEST(ProbeEndpoint, ListenerIsRunning) {
    zev::testing::TempDir dir;
    std::string endpoint = dir.path() + "/live.ipc";
    // Nobody calls accept: the kernel completes the connection from the backlog, which is enough
    // for the probe. The listener must stay in scope until then.
    auto listener = testing::listen_at(endpoint);
    auto running = probe_endpoint(endpoint);
    ASSERT_TRUE(running);
    EXPECT_TRUE(*running);
}

TEST(IpcExchange, ServerClosingWithoutAReply) {
    zev::testing::TempDir dir;
    std::string endpoint = dir.path() + "/closing.ipc";
    auto listener = testing::listen_at(endpoint);
    std::thread server([&] {
        utils::OwnedFd client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        char buffer[64];
        // Read the whole request, then hang up without a word.
        std::string seen;
        // "0000" is the flush packet that ends the request. It may arrive in pieces, so the text
        // is gathered and searched again. Closing with unread bytes would give the client a
        // connection reset on Linux instead of a clean end.
        while (seen.find("0000") == std::string::npos) {
            ssize_t n = ::recv(client.get(), buffer, sizeof(buffer), 0);
            if (n <= 0) {
                break;
            }
            seen.append(buffer, static_cast<std::size_t>(n));
        }
    });
    auto exchanged = ipc_exchange(endpoint, IpcRequest::flush());
    // Joined before any ASSERT, because a failed one returns from the test, and destroying a
    // joinable thread terminates the program.
    server.join();
    ASSERT_FALSE(exchanged);
    EXPECT_EQ(exchanged.error().one_line(), "filesystem monitor closed without a response");
}

TEST(IpcExchange, ListenerThatNeverAnswersTimesOut) {
    zev::testing::TempDir dir;
    std::string endpoint = dir.path() + "/silent.ipc";
    auto listener = testing::listen_at(endpoint);
    // Read before the call, so the measured time covers the whole exchange and cannot fall short
    // of a deadline set inside it.
    auto started = utils::Clock::now();
    auto exchanged = ipc_exchange(endpoint, IpcRequest::query("t"));
    ASSERT_FALSE(exchanged);
    EXPECT_GE(utils::Clock::now() - started, kClientDeadline);
    std::string report = exchanged.error().one_line();
    // Connecting and sending succeed without an accept, since the backlog and the socket buffer
    // take them; only the read runs out of time.
    EXPECT_EQ(report, "reading the filesystem monitor response: IPC exchange timed out");
}

TEST(IpcExchange, FullBacklogFailsAtOnce) {
    zev::testing::TempDir dir;
    std::string endpoint = dir.path() + "/full.ipc";
    // Even with a backlog of 0 Linux queues a connection, so the loop below connects until the
    // queue is full.
    auto listener = testing::listen_at(endpoint, 0);
    // Holds the successful connections open while the queue fills.
    std::vector<IpcStream> queued;
    std::optional<error::Error> failure;
    for (int i = 0; i < 64 && !failure; ++i) {
        auto stream = connect_endpoint(endpoint);
        if (stream) {
            queued.push_back(std::move(*stream));
        } else {
            // A non-blocking connect to a full Unix socket queue fails at once with EAGAIN, seen
            // here as WouldBlock.
            EXPECT_EQ(stream.error().kind(), IoErrorKind::WouldBlock);
            break;
        }
    }
    auto exchanged = ipc_exchange(endpoint, IpcRequest::quit());
    ASSERT_FALSE(exchanged);
    EXPECT_NE(exchanged.error().one_line().find("connecting to the filesystem monitor"),
              std::string::npos);
}

TEST(ConnectEndpoint, LongPathsGoThroughAPrivateDirectory) {
    zev::testing::TempDir dir;
    for (std::size_t length : {99u, 100u, 180u}) {
        SCOPED_TRACE(length);
        std::string endpoint = testing::long_path_in(dir.path(), length);
        ASSERT_EQ(endpoint.size(), length);
        // The listener is bound through a short relative path of our own.
        std::string parent = endpoint.substr(0, endpoint.rfind('/'));
        std::string cwd(4096, '\0');
        ASSERT_NE(::getcwd(cwd.data(), cwd.size()), nullptr);
        ASSERT_EQ(::chdir(parent.c_str()), 0);
        // Binding the bare file name from inside its directory keeps the address short while the
        // file appears at the long path. The working directory belongs to the whole process, so it
        // is restored straight afterwards.
        auto listener = testing::listen_at(endpoint.substr(endpoint.rfind('/') + 1));
        ASSERT_EQ(::chdir(cwd.c_str()), 0);

        auto before = testing::tmp_entries("zev-fsm-");
        auto running = probe_endpoint(endpoint);
        ASSERT_TRUE(running) << running.error().report();
        EXPECT_TRUE(*running);
        EXPECT_EQ(testing::entries_left_behind(before, "zev-fsm-"), std::vector<std::string>{});
        ::unlink(endpoint.c_str());
    }
}

TEST(ConnectEndpoint, LongPathWithAMissingDirectoryIsNotRunning) {
    zev::testing::TempDir dir;
    // The 120 characters alone exceed the address field, so the short-path route is taken. Its
    // failure to resolve the parent must still read as "not running".
    std::string endpoint = dir.path() + "/nope/" + std::string(120, 'x');
    auto before = testing::tmp_entries("zev-fsm-");
    auto running = probe_endpoint(endpoint);
    ASSERT_TRUE(running);
    EXPECT_FALSE(*running);
    EXPECT_EQ(testing::entries_left_behind(before, "zev-fsm-"), std::vector<std::string>{});
}

TEST(ConnectEndpoint, LongPathWithoutParentOrName) {
    // Both paths exceed 108 characters because only long ones are split into parent and name.
    // Slashes alone have no parent, and the trailing ".." below gives no name.
    auto no_parent = connect_endpoint(std::string(120, '/'));
    ASSERT_FALSE(no_parent);
    EXPECT_EQ(no_parent.error().kind(), IoErrorKind::InvalidInput);
    EXPECT_EQ(error::display_string(no_parent.error()), "socket has no parent");

    auto no_name = connect_endpoint("/" + std::string(120, 'x') + "/..");
    ASSERT_FALSE(no_name);
    EXPECT_EQ(error::display_string(no_name.error()), "socket has no filename");
}

TEST(ConnectEndpoint, AServerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a listener as another user";
    }
    zev::testing::TempDir dir;
    // The child gives up root before it binds, so the directory must let any user create the
    // socket.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    std::string endpoint = dir.path() + "/foreign.ipc";
    // The child reports on `ready` that it is listening; the parent keeps `done` open for as long
    // as the child has to stay alive.
    int ready[2];
    int done[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(done, O_CLOEXEC), 0);
    pid_t child = ::fork();
    // The child leaves through _exit on each path, so the fixture's destructors, such as that of
    // the temporary directory, do not run twice.
    if (child == 0) {
        ::close(ready[0]);
        ::close(done[1]);
        // The group goes first: once the user is no longer root, changing the group is not
        // permitted.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) {
            ::_exit(2);
        }
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // copy() writes no NUL; the zeroed struct and the byte held back supply it.
        endpoint.copy(address.sun_path, sizeof(address.sun_path) - 1);
        // The order matters: bind creates the file that chmod changes. The distinct exit codes
        // tell a failed setup apart from a failed change of user.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::chmod(endpoint.c_str(), 0777) != 0 || ::listen(fd, 4) != 0) {
            ::_exit(3);
        }
        // Sent only after listen has succeeded, so the parent cannot connect too early.
        char byte = 1;
        (void)::write(ready[1], &byte, 1);
        (void)::read(done[0], &byte, 1); // until the parent is through
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    ::close(ready[1]);
    ::close(done[0]);
    // The parent has closed its own write end, so if the child dies first this read returns 0 and
    // the test fails instead of hanging.
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);

    auto stream = connect_endpoint(endpoint);
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().kind(), IoErrorKind::PermissionDenied);
    // A foreign server is an error to the probe too, not a "not running" that could pass for a
    // free endpoint.
    auto running = probe_endpoint(endpoint);
    ASSERT_FALSE(running);
    EXPECT_TRUE(running.error().one_line().starts_with("probing the filesystem monitor endpoint"));

    ::close(done[1]);
    ::close(ready[0]);
    // Closing `done` ends the child's read and lets it exit with 0. Waiting before that close
    // would block both processes forever.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(IpcExchange, RequestsAreFramedAsPacketLines) {
    zev::testing::TempDir dir;
    std::string endpoint = dir.path() + "/echo.ipc";
    auto listener = testing::listen_at(endpoint);
    std::string request_seen;
    std::thread server([&] {
        utils::OwnedFd client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        // The accepted socket does not inherit non-blocking mode on Linux, so it is set before the
        // stream takes the descriptor.
        ASSERT_TRUE(set_nonblocking(client.get()));
        IpcStream stream(std::move(client), utils::Clock::now() + std::chrono::seconds(5));
        auto request = packetline::read_ipc_message(stream, 1 << 20);
        // Two layers are tested before the double dereference: whether the read worked and whether
        // it brought a message.
        ASSERT_TRUE(request && request->has_value());
        request_seen = **request;
        // The count of 6 keeps both NULs, which shows that replies are carried as bytes and not as
        // C strings.
        ASSERT_TRUE(packetline::write_ipc_message(stream, std::string("tok\0/\0", 6)));
    });
    // The longest request the daemon reads.
    std::string big(16384, 'q');
    auto reply = ipc_exchange(endpoint, IpcRequest::query(big));
    server.join();
    ASSERT_TRUE(reply) << reply.error().report();
    EXPECT_EQ(*reply, std::string("tok\0/\0", 6));
    // Read only after the join, which makes the server thread's write visible here. The limit of
    // 16384 is inclusive.
    EXPECT_EQ(request_seen, big);
}

TEST(IpcExchange, RequestLongerThanTheDaemonReadsIsNeverSent) {
    zev::testing::TempDir dir;
    std::string endpoint = dir.path() + "/long.ipc";
    auto listener = testing::listen_at(endpoint);
    // One byte over the limit.
    auto exchanged = ipc_exchange(endpoint, IpcRequest::query(std::string(16385, 'q')));
    ASSERT_FALSE(exchanged);
    EXPECT_EQ(exchanged.error().one_line(),
              "request is longer than the filesystem monitor accepts, actual=16385, limit=16384");
    EXPECT_TRUE(exchanged.error().has_class(error::ErrorClass::validation()));
    // A queued connection would make the listener readable, so a poll that returns 0 without
    // waiting shows that the length was checked before connecting.
    pollfd pending{listener.get(), POLLIN, 0};
    EXPECT_EQ(::poll(&pending, 1, 0), 0) << "the client connected";
}

} // namespace
} // namespace zev::ipc
