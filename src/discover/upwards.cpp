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

// The real path of `start` when it differs from its lexical form.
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

// How the found path is spelled again the way the start was. The climb may
// leave the start's spelling for its real path (a ".." in the start, a
// symbolic link on the way); the found path is then rebuilt from the start,
// so that a repository reached through a link keeps the user's path.
struct Respelling {
    // Set once the cursor moved onto the start's real path: the levels the
    // climb rose since.
    std::optional<std::size_t> levels_since_switch;
    // Whether the hit was on a ".git" entry joined onto the cursor.
    bool appended_dot_git = false;

    bool switched() const { return levels_since_switch.has_value(); }
};

// The found path `found` spelled from the normalised start `start` when the
// climb switched to the start's real path and that spelling leads to the
// same directory; else `found`.
std::string keep_start_spelling(std::string_view start, const Respelling& respelling,
                                const std::string& found, std::string_view current_dir) {
    if (!respelling.switched()) {
        return found;
    }
    std::string rebuilt(start);
    for (std::size_t i = 0; i < *respelling.levels_since_switch; ++i) {
        if (rebuilt.empty() || zev::path::components_equal(rebuilt, ".")) {
            rebuilt = std::string(current_dir);
        }
        if (!zev::path::pop(rebuilt)) {
            return found;
        }
    }
    if (respelling.appended_dot_git) {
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

// One upward search: where the climb stands, what it knows about the start,
// and how far it may go.
class Climb {
  public:
    // Checks that the start is a reachable directory and settles the
    // ceiling.
    static Result<Climb> begin(std::string_view start, const UpwardsOptions& options) {
        auto cwd = current_dir(options);
        if (!cwd) {
            return take_error(cwd);
        }
        std::string start_text(start);
        auto normalized = strictly_normalized(start_text, *cwd);
        if (!normalized) {
            return std::unexpected(beyond_root(start_text));
        }
        auto start_metadata = metadata(
            zev::path::is_absolute(start_text) ? start_text : zev::path::join(*cwd, start_text));
        if (!start_metadata) {
            return std::unexpected(inaccessible(*normalized, std::move(start_metadata.error())));
        }
        if (!S_ISDIR(start_metadata->st_mode)) {
            return std::unexpected(
                Message(
                    fmt::format("Failed to access a directory, or path is not a directory: '{}'",
                                bstr::to_lossy_utf8(*normalized)))
                    .into_validation_error());
        }
        Climb climb(options, std::move(start_text), std::move(*cwd), std::move(*normalized),
                    *start_metadata);
        if (has_parent_component(climb.start_)) {
            climb.switch_to_real_start();
        }
        if (auto settled = climb.settle_ceiling(); !settled) {
            return take_error(settled);
        }
        return climb;
    }

    // Climbs until a directory holds a Git directory or a limit ends the
    // search.
    Result<Found> run() {
        for (;;) {
            if (auto left = check_device(); !left) {
                return take_error(left);
            }
            auto kind = check_directory();
            if (!kind) {
                return take_error(kind);
            }
            if (*kind) {
                return finish(std::move(**kind));
            }
            if (auto stepped = step_to_parent(); !stepped) {
                return take_error(stepped);
            }
            if (auto stop = beyond_ceiling()) {
                return std::unexpected(std::move(*stop));
            }
        }
    }

  private:
    Climb(const UpwardsOptions& options, std::string start, std::string cwd, std::string normalized,
          const struct stat& start_metadata)
        : options_(options), start_(std::move(start)), cwd_(std::move(cwd)),
          normalized_(std::move(normalized)), start_device_(start_metadata.st_dev),
          cached_(start_metadata), cursor_(normalized_) {}

    static Result<std::string> current_dir(const UpwardsOptions& options) {
        if (options.current_dir) {
            return *options.current_dir;
        }
        auto process_dir = utils::current_dir();
        if (!process_dir) {
            return std::unexpected(
                error::raise_over(Message("Could not obtain the current working directory"),
                                  std::move(process_dir.error())));
        }
        return std::move(*process_dir);
    }

    // The start's real path, looked up at most once and only when needed.
    const std::optional<std::string>& real_start_if_different() {
        if (!real_start_) {
            real_start_ = resolved_dir_if_different(start_, cwd_);
        }
        return *real_start_;
    }

    // Continues from the start's real path when it differs from the
    // lexical one; the found path is spelled from the start again later.
    void switch_to_real_start() {
        const std::optional<std::string>& real = real_start_if_different();
        if (!real) {
            return;
        }
        cursor_ = *real;
        respelling_.levels_since_switch = 0;
    }

    // How many levels the climb may rise before reaching a ceiling.
    Result<void> settle_ceiling() {
        if (options_.ceilings.empty()) {
            return {};
        }
        std::optional<std::string> dir = real_start_if_different().value_or(normalized_);
        if (!zev::path::is_absolute(*dir)) {
            auto real = zev::path::realpath(*dir, cwd_);
            dir = real ? std::optional<std::string>(std::move(*real)) : std::nullopt;
        }
        if (dir) {
            max_height_ = ceiling_height(*dir, options_.ceilings, cwd_);
        }
        if (!max_height_ && options_.ceilings_must_match) {
            return std::unexpected(
                Message("None of the passed ceiling directories prefixed the git-dir candidate, "
                        "making them ineffective.")
                    .into_validation_error());
        }
        return {};
    }

    // Stops at another device unless the search may cross filesystems.
    Result<void> check_device() {
        if (options_.across_filesystems) {
            return {};
        }
        if (!cached_) {
            auto level = metadata(cursor_.empty() ? std::string(".") : cursor_);
            if (!level) {
                return std::unexpected(inaccessible(cursor_, std::move(level.error())));
            }
            cached_ = *level;
        }
        if (cached_->st_dev != start_device_) {
            return std::unexpected(
                DiscoveryError(DiscoveryError::NoGitRepositoryWithinFs{normalized_, cursor_})
                    .raise());
        }
        return {};
    }

    // What the directory at the cursor holds: through its ".git" entry
    // first (moving the cursor onto it), then as a Git directory itself.
    Result<std::optional<RepositoryKind>> check_directory() {
        if (is_dot_git(cursor_)) {
            return test_cursor();
        }
        std::string dot_git = zev::path::join(cursor_, ".git");
        if (auto entry = metadata(dot_git)) {
            auto tested = is_git_with_metadata(dot_git, entry->st_mode, cwd_);
            if (tested) {
                cursor_ = std::move(dot_git);
                cached_.reset();
                respelling_.appended_dot_git = true;
                return std::optional<RepositoryKind>(std::move(*tested));
            }
            if (S_ISREG(entry->st_mode)) {
                return std::unexpected(invalid_gitfile(dot_git, std::move(tested.error())));
            }
        }
        if (options_.dot_git_entries_only) {
            return std::optional<RepositoryKind>();
        }
        return test_cursor();
    }

    std::optional<RepositoryKind> test_cursor() const {
        auto tested = cached_ ? is_git_with_metadata(cursor_, cached_->st_mode, cwd_)
                              : is_git_with_cwd(cursor_, cwd_);
        return tested ? std::optional<RepositoryKind>(std::move(*tested)) : std::nullopt;
    }

    // Moves the cursor one level up; an error past the root.
    Result<void> step_to_parent() {
        if (height_ == 0 && !respelling_.switched()) {
            switch_to_real_start();
        }
        if (cursor_.empty() || zev::path::components_equal(cursor_, ".")) {
            cursor_ = cwd_;
            cached_.reset();
        }
        if (zev::path::pop(cursor_)) {
            cached_.reset();
            if (respelling_.switched()) {
                ++*respelling_.levels_since_switch;
            }
            ++height_;
            return {};
        }
        auto first = zev::path::Components(cursor_).next();
        if (first && first->kind == ComponentKind::Root) {
            return std::unexpected(
                DiscoveryError(DiscoveryError::NoGitRepository{normalized_}).raise());
        }
        auto renormalized = strictly_normalized(cursor_, cwd_);
        if (!renormalized) {
            return std::unexpected(beyond_root(cursor_));
        }
        cursor_ = std::move(*renormalized);
        cached_.reset();
        ++height_;
        return {};
    }

    // Like Git, never probe a ceiling directory itself: reaching it ends the
    // search.
    std::optional<error::Error> beyond_ceiling() const {
        if (max_height_ && height_ >= *max_height_) {
            return DiscoveryError(
                       DiscoveryError::NoGitRepositoryWithinCeiling{normalized_, height_})
                .raise();
        }
        return std::nullopt;
    }

    // Judges the trust of the hit at the cursor and spells its path as the
    // caller asked for it.
    Result<Found> finish(RepositoryKind kind) {
        config_value::Trust trust = options_.minimum_trust;
        if (!options_.skip_ownership_check) {
            auto [git_dir, worktree] = trust_paths(cursor_, kind);
            auto judged = trust::for_repository_paths(git_dir, worktree, cwd_,
                                                      trust::AskedPath{cursor_, std::nullopt});
            if (!judged) {
                return take_error(judged);
            }
            if (options_.minimum_trust > *judged) {
                return std::unexpected(
                    DiscoveryError(DiscoveryError::NoTrustedGitRepository{
                                       normalized_, cursor_, options_.minimum_trust, *judged})
                        .raise());
            }
            trust = *judged;
        }

        std::string found = keep_start_spelling(normalized_, respelling_, cursor_, cwd_);
        if (!zev::path::is_absolute(start_) && zev::path::is_absolute(found)) {
            found = relative_dot_git_if_shorter(std::move(found), cwd_);
        }
        auto location =
            require_resolvable(RepositoryPath::from_git_dir_and_kind(found, kind, cwd_), start_);
        if (!location) {
            return take_error(location);
        }
        return Found{std::move(*location), std::move(kind), trust};
    }

    const UpwardsOptions& options_;
    std::string start_;
    std::string cwd_;
    // The start, normalised, as error reports name it.
    std::string normalized_;
    dev_t start_device_;
    // The metadata of the cursor's directory, while known.
    std::optional<struct stat> cached_;
    // Set once looked up: the start's real path when it differs.
    std::optional<std::optional<std::string>> real_start_;
    // The directory being looked at.
    std::string cursor_;
    Respelling respelling_;
    std::optional<std::size_t> max_height_;
    std::size_t height_ = 0;
};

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

Result<Found> search(std::string_view start, const UpwardsOptions& options) {
    auto climb = Climb::begin(start, options);
    if (!climb) {
        return take_error(climb);
    }
    return climb->run();
}

} // namespace zev::discover::upwards
