#include "server/remote_fs.hpp"

#include <fmt/format.h>

#include "bstr/utf8.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "path/remote_fs.hpp"

namespace zev::server {

Result<void> check_remote_worktree(std::string_view worktree, bool allow_remote) {
    auto remote = path::is_remote_filesystem(worktree);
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
