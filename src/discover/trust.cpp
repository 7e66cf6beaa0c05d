/*
 * Derives a repository's trust level from who owns its paths. for_repository_paths combines the
 * asked path, the Git directory, the common directory and the worktree in one flag, and answers
 * Full only if the flag is still set at the end. A level the caller already holds for the asked
 * path replaces that path's ownership check. Ownership that cannot be read is an error, except for
 * a missing worktree.
 */
#include "discover/trust.hpp"

#include <cstdlib>

#include <unistd.h>

#include <fmt/format.h>

#include "bstr/utf8.hpp"
#include "discover/metadata.hpp"
#include "discover/path_files.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/result.hpp"
#include "path/path_buffer.hpp"
#include "utils/parse_int.hpp"

namespace zev::discover {

namespace trust {

namespace {

using error::IoErrorKind;
using error::Message;

error::Error undeterminable(const std::string& path, error::IoError cause) {
    return error::raise_over(Message(fmt::format("Could not determine trust level for path '{}'.",
                                                 bstr::to_lossy_utf8(path))),
                             std::move(cause));
}

} // namespace

bool is_current_user(uid_t owner, uid_t euid, std::optional<std::string_view> sudo_uid) {
    if (owner == euid) {
        return true;
    }
    // SUDO_UID counts only when the effective user is root: with euid 0 and "1000", an owner of
    // 1000 matches, while for other users the variable is ignored.
    if (euid != 0 || !sudo_uid) {
        return false;
    }
    // A value that does not parse as a 32-bit unsigned number matches no owner.
    auto parsed = utils::parse_integer<std::uint32_t>(*sudo_uid);
    return parsed && *parsed == owner;
}

error::IoResult<bool> owned_by_current_user(const std::string& path) {
    // For a symbolic link, the owner of the link itself is compared, not that of its target.
    auto st = symlink_metadata(path);
    if (!st) {
        return take_error(st);
    }
    std::optional<std::string_view> sudo_uid;
    if (const char* value = std::getenv("SUDO_UID")) {
        sudo_uid = value;
    }
    return is_current_user(st->st_uid, ::geteuid(), sudo_uid);
}

Result<config_value::Trust> for_repository_paths(const std::string& git_dir,
                                                 const std::optional<std::string>& worktree,
                                                 const std::string& current_dir,
                                                 const AskedPath& asked) {
    std::string absolute_git_dir = zev::path::join(current_dir, git_dir);
    std::string absolute_asked = zev::path::join(current_dir, asked.path);

    std::optional<std::string> common_dir;
    auto commondir = path::read_path_file(zev::path::join(absolute_git_dir, "commondir"));
    // A "commondir" that is unreadable or empty ends the check, since the common directory's owner
    // could not be examined. A missing file just means there is no separate one.
    if (!commondir) {
        return std::unexpected(error::raise_over(
            Message("Could not resolve the common repository directory for trust check"),
            std::move(commondir.error())));
    }
    if (*commondir) {
        common_dir = zev::path::join(absolute_git_dir, **commondir);
    }

    bool all_owned = true;
    if (asked.trust) {
        all_owned = *asked.trust == config_value::Trust::Full;
    } else {
        auto owned = owned_by_current_user(absolute_asked);
        if (!owned) {
            return std::unexpected(undeterminable(absolute_asked, std::move(owned.error())));
        }
        all_owned = *owned;
    }

    // Every path is examined even once trust is reduced, so that an
    // unreadable one still fails the call.
    auto examine = [&](const std::string& path, bool missing_is_fine) -> Result<void> {
        std::string absolute = zev::path::join(current_dir, path);
        auto owned = owned_by_current_user(absolute);
        if (!owned) {
            // A linked worktree's directory can be deleted while its private Git directory
            // remains, so its absence leaves the flag as it is.
            if (missing_is_fine && owned.error().kind() == IoErrorKind::NotFound) {
                return {};
            }
            return std::unexpected(undeterminable(absolute, std::move(owned.error())));
        }
        all_owned = all_owned && *owned;
        return {};
    };
    // The asked path was judged above. The comparison is textual, so another spelling of the same
    // directory is simply examined again.
    if (absolute_git_dir != absolute_asked) {
        if (auto examined = examine(absolute_git_dir, false); !examined) {
            return take_error(examined);
        }
    }
    if (common_dir) {
        if (auto examined = examine(*common_dir, false); !examined) {
            return take_error(examined);
        }
    }
    if (worktree) {
        if (auto examined = examine(*worktree, true); !examined) {
            return take_error(examined);
        }
    }
    return all_owned ? config_value::Trust::Full : config_value::Trust::Reduced;
}

} // namespace trust

} // namespace zev::discover
