/*
 * Asks the kernel which filesystem holds a path and compares the answer with a fixed list of
 * network filesystem types. The worktree check builds on that query and turns a match into an
 * error unless the caller allows it.
 */
#include "server/remote_fs.hpp"

#include <sys/vfs.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "bstr/utf8.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"

namespace zev::server {
namespace {

constexpr std::array<std::uint32_t, 7> kRemoteMagic = {
    0x517B,     // SMB
    0x6969,     // NFS
    0x5346414F, // AFS
    0x65735546, // FUSE
    0x73757245, // Coda
    0xFE534D42, // SMB2
    0xFF534D42, // CIFS
};

} // namespace

error::IoResult<bool> is_remote_filesystem(std::string_view path) {
    // `statfs` would stop at the NUL and answer for a shorter path.
    if (path.find('\0') != std::string_view::npos) {
        return std::unexpected(error::IoError::from_errno(EINVAL));
    }
    // Short paths are converted on the stack.
    std::array<char, 256> small{};
    std::string large;
    const char* c_path = nullptr;
    // Strictly shorter, so that the zeroed array still ends in a NUL: 255 bytes fit, 256 go to the
    // string.
    if (path.size() < small.size()) {
        std::memcpy(small.data(), path.data(), path.size());
        c_path = small.data();
    } else {
        large.assign(path);
        c_path = large.c_str();
    }
    struct statfs info {};
    if (::statfs(c_path, &info) != 0) {
        return std::unexpected(error::IoError::last_os_error());
    }
    // Cut to 32 bits so that a value with its top bit set matches the table even where `f_type` is
    // signed.
    auto magic = static_cast<std::uint32_t>(info.f_type);
    for (std::uint32_t remote : kRemoteMagic) {
        if (magic == remote) {
            return true;
        }
    }
    return false;
}

Result<void> check_remote_worktree(std::string_view worktree, bool allow_remote) {
    auto remote = is_remote_filesystem(worktree);
    // Not knowing is a refusal as well, even with `allow_remote`.
    if (!remote) {
        return std::unexpected(
            error::raise_over(error::Message(fmt::format(
                                  "determining whether worktree '{}' is on a remote filesystem",
                                  bstr::to_lossy_utf8(worktree))),
                              std::move(remote.error())));
    }
    if (*remote && !allow_remote) {
        return std::unexpected(error::make_error(
            error::Message(fmt::format("remote worktree '{}' requires fsmonitor.allowRemote=true",
                                       bstr::to_lossy_utf8(worktree)))));
    }
    return {};
}

} // namespace zev::server
