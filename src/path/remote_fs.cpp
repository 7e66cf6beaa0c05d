/*
 * Asks the kernel for the type number of the filesystem holding a path and looks it up in a fixed
 * table; a type outside the table gives false.
 */
#include "path/remote_fs.hpp"

#include <sys/vfs.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace zev::path {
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
    // statfs would stop at the NUL and answer for a shorter, different path.
    if (path.find('\0') != std::string_view::npos) {
        return std::unexpected(error::IoError::from_errno(EINVAL));
    }
    // Short paths are converted on the stack.
    std::array<char, 256> small{};
    std::string large;
    const char* c_path = nullptr;
    // At least one zero byte of the array has to remain as terminator, so 255 bytes still fit and
    // 256 go to the heap string.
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
    // Narrowed to unsigned 32 bits because a signed f_type could otherwise sign-extend values with
    // the top bit set, such as 0xFF534D42.
    auto magic = static_cast<std::uint32_t>(info.f_type);
    for (std::uint32_t remote : kRemoteMagic) {
        if (magic == remote) {
            return true;
        }
    }
    return false;
}

} // namespace zev::path
