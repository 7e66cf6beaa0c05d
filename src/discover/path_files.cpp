#include "discover/path_files.hpp"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "bstr/utf8.hpp"
#include "discover/parse.hpp"
#include "path/components.hpp"
#include "path/path_buffer.hpp"
#include "utils/fd.hpp"
#include "utils/file_io.hpp"

namespace zev::discover::path {

namespace {

using error::IoError;
using error::IoErrorKind;

IoError too_large(const std::string& path, std::uint64_t size) {
    return IoError::with_text(
        IoErrorKind::Other,
        fmt::format("Refusing to open files larger than {} bytes, \"{}\" was {} bytes large",
                    kMaxSmallFileBytes, bstr::to_lossy_utf8(path), size));
}

std::expected<void, IoError> require_regular(const std::string& path, mode_t mode) {
    if (S_ISREG(mode)) {
        return {};
    }
    if (S_ISDIR(mode)) {
        return std::unexpected(IoError::from_errno(EISDIR));
    }
    return std::unexpected(
        IoError::with_text(IoErrorKind::InvalidInput,
                           fmt::format("Refusing to read \"{}\" as it is not a regular file",
                                       bstr::to_lossy_utf8(path))));
}

} // namespace

std::expected<std::string, IoError> read_file_bounded(const std::string& path) {
    if (path.find('\0') != std::string::npos) {
        return std::unexpected(
            IoError::with_message(IoErrorKind::InvalidInput, "path contains a NUL byte"));
    }
    // Judge the file type before opening: opening a FIFO for reading waits
    // for a writer, and opening a device may do anything.
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) {
        return std::unexpected(IoError::last_os_error());
    }
    if (auto regular = require_regular(path, before.st_mode); !regular) {
        return std::unexpected(std::move(regular.error()));
    }
    utils::OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        return std::unexpected(IoError::last_os_error());
    }
    // The entry may have been replaced since it was judged.
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) {
        return std::unexpected(IoError::last_os_error());
    }
    if (auto regular = require_regular(path, opened.st_mode); !regular) {
        return std::unexpected(std::move(regular.error()));
    }
    auto size = static_cast<std::uint64_t>(opened.st_size);
    if (size > kMaxSmallFileBytes) {
        return std::unexpected(too_large(path, size));
    }

    auto content = utils::read_to_end(fd.get(), kMaxSmallFileBytes);
    if (!content) {
        return std::unexpected(std::move(content.error()));
    }
    if (content->size() > kMaxSmallFileBytes) {
        // The file grew after its size was taken.
        return std::unexpected(too_large(path, content->size()));
    }
    return std::move(*content);
}

std::expected<std::optional<std::string>, IoError> read_path_file(const std::string& path) {
    auto content = read_file_bounded(path);
    if (!content) {
        if (content.error().kind() == IoErrorKind::NotFound) {
            return std::nullopt;
        }
        return std::unexpected(std::move(content.error()));
    }
    std::string_view value = trim_end_whitespace(*content);
    if (value.empty()) {
        return std::unexpected(IoError::with_text(
            IoErrorKind::InvalidData,
            fmt::format("Refusing to read an empty path from \"{}\"", bstr::to_lossy_utf8(path))));
    }
    return std::string(value);
}

std::optional<WorktreeGitdir> read_worktree_gitdir(const std::string& dir, std::string commondir) {
    auto value = read_path_file(zev::path::join(dir, "gitdir"));
    if (!value || !*value) {
        return std::nullopt;
    }
    std::string worktree =
        zev::path::is_absolute(**value) ? std::move(**value) : zev::path::join(dir, **value);
    return WorktreeGitdir{without_dot_git(std::move(worktree)), std::move(commondir)};
}

std::string without_dot_git(std::string path) {
    auto last = zev::path::last_component(path);
    if (last && last->kind == zev::path::ComponentKind::Name && last->text == ".git") {
        zev::path::pop(path);
    }
    return path;
}

} // namespace zev::discover::path
