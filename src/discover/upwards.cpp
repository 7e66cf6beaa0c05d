#include "discover/upwards.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "bstr/utf8.hpp"
#include "discover/discovery_error.hpp"
#include "discover/is_git.hpp"
#include "discover/metadata.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "path/ceiling.hpp"
#include "path/components.hpp"
#include "path/convert.hpp"
#include "path/path_buffer.hpp"
#include "path/realpath.hpp"
#include "utils/file_io.hpp"

namespace zev::discover::upwards {

namespace {

using error::Message;
using zev::path::ComponentKind;

error::Error beyond_root(std::string_view path,
                         std::source_location location = std::source_location::current()) {
    return Message(fmt::format("Relative path \"{}\" tries to reach beyond root filesystem",
                               bstr::to_lossy_utf8(path)))
        .into_validation_error(location);
}

error::Error inaccessible(std::string_view path, error::IoError cause,
                          std::source_location location = std::source_location::current()) {
    return error::raise_over(
        Message(fmt::format("Failed to access a directory, or path is not a directory: \"{}\"",
                            bstr::to_lossy_utf8(path))),
        std::move(cause), location);
}

std::optional<std::string> strictly_normalized(std::string_view path,
                                               std::string_view current_dir) {
    auto normalized = zev::path::normalize_components(path, current_dir, false);
    if (!normalized) {
        return std::nullopt;
    }
    return std::move(*normalized).into_string();
}

bool has_parent_component(std::string_view path) {
    zev::path::Components components(path);
    while (auto component = components.next()) {
        if (component->kind == ComponentKind::ParentDir) {
            return true;
        }
    }
    return false;
}

bool is_dot_git(std::string_view path) {
    auto last = zev::path::last_component(path);
    return last && last->kind == ComponentKind::Name && last->text == ".git";
}

// The length of a path counted per component: the root and "." count 1,
// ".." counts 2, a name its bytes.
std::size_t spelled_length(std::string_view path) {
    std::size_t length = 0;
    zev::path::Components components(path);
    while (auto component = components.next()) {
        length += component->text.size();
    }
    return length;
}

// A ".git" file that exists but does not lead to a Git directory ends the
// search: climbing past it would find an enclosing repository and serve the
// wrong tree.
error::Error invalid_gitfile(const std::string& dot_git, error::Error cause) {
    auto named = read_dot_git_file(dot_git);
    if (!named) {
        return error::raise_over(
            Message(fmt::format("Invalid gitfile format: \"{}\"", bstr::to_lossy_utf8(dot_git))),
            std::move(cause));
    }
    return error::raise_over(
        Message(fmt::format("The gitfile \"{}\" does not name a git repository: \"{}\"",
                            bstr::to_lossy_utf8(dot_git), bstr::to_lossy_utf8(*named))),
        std::move(cause));
}

// The Git directory and worktree that a hit of `kind` at `found` implies,
// for judging trust.
std::pair<std::string, std::optional<std::string>> trust_paths(const std::string& found,
                                                               const RepositoryKind& kind) {
    std::optional<std::string> parent;
    if (auto up = zev::path::parent(found)) {
        parent = std::string(*up);
    }
    if (const auto* submodule = std::get_if<SubmoduleDotGit>(&kind)) {
        return {submodule->git_dir, parent};
    }
    if (const auto* dot_git = std::get_if<WorktreeDotGit>(&kind)) {
        return {dot_git->private_git_dir.value_or(found), parent};
    }
    if (const auto* private_dir = std::get_if<PrivateGitDir>(&kind)) {
        return {found, private_dir->worktree};
    }
    return {found, std::nullopt};
}

} // namespace

std::vector<std::string> ceilings_from_env(std::string_view value) {
    std::vector<std::string> ceilings;
    bool resolve = true;
    std::size_t pos = 0;
    for (;;) {
        std::size_t end = value.find(':', pos);
        std::string_view piece =
            value.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        if (piece.empty()) {
            resolve = false;
        } else if (zev::path::is_absolute(piece)) {
            std::string ceiling(piece);
            if (resolve) {
                if (auto real = zev::path::realpath(piece, ""); real) {
                    ceiling = std::move(*real);
                }
            }
            ceilings.push_back(std::move(ceiling));
        }
        if (end == std::string_view::npos) {
            break;
        }
        pos = end + 1;
    }
    return ceilings;
}

std::optional<std::size_t> ceiling_height(std::string_view dir,
                                          const std::vector<std::string>& ceilings,
                                          std::string_view current_dir) {
    std::optional<std::size_t> lowest;
    for (const std::string& ceiling : ceilings) {
        auto depth = zev::path::depth_below_ceiling(current_dir, dir, ceiling);
        if (depth && (!lowest || *depth < *lowest)) {
            lowest = depth;
        }
    }
    return lowest;
}

std::optional<std::string> resolved_dir_if_different(std::string_view start,
                                                     std::string_view current_dir) {
    auto real = zev::path::realpath(start, current_dir);
    if (!real) {
        return std::nullopt;
    }
    std::string absolute =
        zev::path::is_absolute(start) ? std::string(start) : zev::path::join(current_dir, start);
    auto lexical = strictly_normalized(absolute, current_dir);
    if (!lexical || zev::path::components_equal(*real, *lexical)) {
        return std::nullopt;
    }
    return std::move(*real);
}

std::string keep_start_spelling(std::string_view start, std::size_t levels, bool appended,
                                const std::string& found, std::string_view current_dir) {
    std::string rebuilt(start);
    for (std::size_t i = 0; i < levels; ++i) {
        if (rebuilt.empty() || zev::path::components_equal(rebuilt, ".")) {
            rebuilt = std::string(current_dir);
        }
        if (!zev::path::pop(rebuilt)) {
            return found;
        }
    }
    if (appended) {
        zev::path::push(rebuilt, ".git");
    }
    auto rebuilt_real = zev::path::realpath(rebuilt, current_dir);
    if (!rebuilt_real) {
        return found;
    }
    if (zev::path::components_equal(*rebuilt_real, found)) {
        return rebuilt;
    }
    auto found_real = zev::path::realpath(found, current_dir);
    if (found_real && zev::path::components_equal(*rebuilt_real, *found_real)) {
        return rebuilt;
    }
    return found;
}

std::string relative_dot_git_if_shorter(std::string found, std::string_view current_dir) {
    if (!is_dot_git(found)) {
        return found;
    }
    auto holder = zev::path::parent(found);
    if (!holder) {
        return found;
    }
    auto below = zev::path::lies_below(current_dir, *holder);
    if (!below) {
        return found;
    }
    std::size_t levels = zev::path::count_components(*below);
    if (2 * levels >= spelled_length(found)) {
        return found;
    }
    std::string relative;
    for (std::size_t i = 0; i < levels; ++i) {
        relative.append("../");
    }
    relative.append(".git");
    return relative;
}

Result<RepositoryPath> require_resolvable(std::optional<RepositoryPath> path,
                                          std::string_view start, std::source_location location) {
    if (!path) {
        return std::unexpected(beyond_root(start, location));
    }
    return std::move(*path);
}

Result<Found> search(std::string_view start_view, const UpwardsOptions& options) {
    const std::string start(start_view);

    std::string cwd;
    if (options.current_dir) {
        cwd = *options.current_dir;
    } else {
        auto process_dir = utils::current_dir();
        if (!process_dir) {
            return std::unexpected(
                error::raise_over(Message("Could not obtain the current working directory"),
                                  std::move(process_dir.error())));
        }
        cwd = std::move(*process_dir);
    }

    auto normalized_start = strictly_normalized(start, cwd);
    if (!normalized_start) {
        return std::unexpected(beyond_root(start));
    }
    const std::string& normalized = *normalized_start;

    auto start_metadata =
        metadata(zev::path::is_absolute(start) ? start : zev::path::join(cwd, start));
    if (!start_metadata) {
        return std::unexpected(inaccessible(normalized, std::move(start_metadata.error())));
    }
    if (!S_ISDIR(start_metadata->st_mode)) {
        return std::unexpected(
            Message(fmt::format("Failed to access a directory, or path is not a directory: '{}'",
                                bstr::to_lossy_utf8(normalized)))
                .into_validation_error());
    }
    std::optional<struct stat> cached = *start_metadata;
    const dev_t start_device = start_metadata->st_dev;

    // The start's real path, looked up at most once and only when needed.
    bool real_start_known = false;
    std::optional<std::string> real_start;
    auto real_start_if_different = [&]() -> const std::optional<std::string>& {
        if (!real_start_known) {
            real_start = resolved_dir_if_different(start, cwd);
            real_start_known = true;
        }
        return real_start;
    };

    std::string cursor = normalized;
    bool switched = false;
    std::size_t levels_since_switch = 0;
    if (has_parent_component(start) && real_start_if_different()) {
        cursor = *real_start;
        switched = true;
    }

    std::optional<std::size_t> max_height;
    if (!options.ceilings.empty()) {
        std::optional<std::string> dir =
            real_start_if_different() ? *real_start : std::optional<std::string>(normalized);
        if (!zev::path::is_absolute(*dir)) {
            auto real = zev::path::realpath(*dir, cwd);
            dir = real ? std::optional<std::string>(std::move(*real)) : std::nullopt;
        }
        if (dir) {
            max_height = ceiling_height(*dir, options.ceilings, cwd);
        }
        if (!max_height && options.ceilings_must_match) {
            return std::unexpected(
                Message("None of the passed ceiling directories prefixed the git-dir candidate, "
                        "making them ineffective.")
                    .into_validation_error());
        }
    }

    std::size_t height = 0;
    // Like Git, never probe a ceiling directory itself: reaching it ends the
    // search.
    auto beyond_ceiling = [&]() -> std::optional<error::Error> {
        if (max_height && height >= *max_height) {
            return DiscoveryError(DiscoveryError::NoGitRepositoryWithinCeiling{normalized, height})
                .raise();
        }
        return std::nullopt;
    };

    std::optional<RepositoryKind> kind;
    bool appended = false;
    for (;;) {
        if (!options.across_filesystems) {
            if (!cached) {
                auto level = metadata(cursor.empty() ? std::string(".") : cursor);
                if (!level) {
                    return std::unexpected(inaccessible(cursor, std::move(level.error())));
                }
                cached = *level;
            }
            if (cached->st_dev != start_device) {
                return std::unexpected(
                    DiscoveryError(DiscoveryError::NoGitRepositoryWithinFs{normalized, cursor})
                        .raise());
            }
        }

        auto test_cursor = [&]() -> std::optional<RepositoryKind> {
            auto tested = cached ? is_git_with_metadata(cursor, cached->st_mode, cwd)
                                 : is_git_with_cwd(cursor, cwd);
            return tested ? std::optional<RepositoryKind>(std::move(*tested)) : std::nullopt;
        };
        if (is_dot_git(cursor)) {
            kind = test_cursor();
        } else {
            std::string dot_git = zev::path::join(cursor, ".git");
            if (auto entry = metadata(dot_git)) {
                auto tested = is_git_with_metadata(dot_git, entry->st_mode, cwd);
                if (tested) {
                    kind = std::move(*tested);
                    cursor = std::move(dot_git);
                    cached.reset();
                    appended = true;
                } else if (S_ISREG(entry->st_mode)) {
                    return std::unexpected(invalid_gitfile(dot_git, std::move(tested.error())));
                }
            }
            if (!kind && !options.dot_git_entries_only) {
                kind = test_cursor();
            }
        }
        if (kind) {
            break;
        }

        if (height == 0 && !switched && real_start_if_different()) {
            cursor = *real_start;
            switched = true;
            levels_since_switch = 0;
        }
        if (cursor.empty() || zev::path::components_equal(cursor, ".")) {
            cursor = cwd;
            cached.reset();
        }
        if (zev::path::pop(cursor)) {
            cached.reset();
            if (switched) {
                ++levels_since_switch;
            }
            ++height;
        } else {
            auto first = zev::path::Components(cursor).next();
            if (first && first->kind == ComponentKind::Root) {
                return std::unexpected(
                    DiscoveryError(DiscoveryError::NoGitRepository{normalized}).raise());
            }
            auto renormalized = strictly_normalized(cursor, cwd);
            if (!renormalized) {
                return std::unexpected(beyond_root(cursor));
            }
            cursor = std::move(*renormalized);
            cached.reset();
            ++height;
        }
        if (auto stop = beyond_ceiling()) {
            return std::unexpected(std::move(*stop));
        }
    }

    Trust trust = options.minimum_trust;
    if (!options.skip_ownership_check) {
        auto [git_dir, worktree] = trust_paths(cursor, *kind);
        auto judged = trust::for_repository_paths(git_dir, worktree, cwd,
                                                  trust::AskedPath{cursor, std::nullopt});
        if (!judged) {
            return std::unexpected(std::move(judged.error()));
        }
        if (options.minimum_trust > *judged) {
            return std::unexpected(
                DiscoveryError(DiscoveryError::NoTrustedGitRepository{
                                   normalized, cursor, options.minimum_trust, *judged})
                    .raise());
        }
        trust = *judged;
    }

    std::string found =
        switched ? keep_start_spelling(normalized, levels_since_switch, appended, cursor, cwd)
                 : cursor;
    if (!zev::path::is_absolute(start) && zev::path::is_absolute(found)) {
        found = relative_dot_git_if_shorter(std::move(found), cwd);
    }
    auto location =
        require_resolvable(RepositoryPath::from_git_dir_and_kind(found, *kind, cwd), start);
    if (!location) {
        return std::unexpected(std::move(location.error()));
    }
    return Found{std::move(*location), std::move(*kind), trust};
}

} // namespace zev::discover::upwards
