/*
 * Finds the configuration file that belongs to the Git installation and tells whether it is the
 * system-scope file. The search first tries to answer from PATH alone: it takes the first `git`
 * there, resolves it, and maps the known layouts to their configuration file. When that gives no
 * answer it runs Git and hands the listing to the scoped or the unscoped parser.
 * `install_config_path` keeps the first result for the life of the process, while
 * `find_install_config_paths` searches anew on each call.
 */
#include "config/source/install_config.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>

#include "config/source/git_process.hpp"
#include "path/canonical.hpp"
#include "path/components.hpp"
#include "path/path_buffer.hpp"
#include "trace/span.hpp"

namespace zev::config {

namespace {

constexpr std::string_view kFilePrefix = "file:";
constexpr std::string_view kSystemConfig = "/etc/gitconfig";

struct GitCandidate {
    std::string path;
    mode_t mode;
};

// The first executable regular "git" along an all-absolute PATH. None ends
// the shortcut.
std::optional<GitCandidate> git_on_path() {
    const char* path_variable = std::getenv("PATH");
    if (path_variable == nullptr) {
        return std::nullopt;
    }
    std::string_view rest(path_variable);
    for (;;) {
        // Without a colon `substr` takes the whole rest, and the check at the end of the loop
        // stops after this last entry.
        std::size_t colon = rest.find(':');
        std::string_view entry = rest.substr(0, colon);
        // What a non-absolute entry names depends on the current directory, so the search gives up
        // rather than pass over it and report a later git.
        if (!path::is_absolute(entry)) {
            return std::nullopt;
        }
        std::string file = path::join(entry, "git");
        struct stat status {};
        if (::stat(file.c_str(), &status) != 0) {
            // `ENOENT` shows that no git is here, so the next entry may be tried. Other errors,
            // such as denied access, leave that open and end the shortcut.
            if (errno != ENOENT) {
                return std::nullopt;
            }
        } else if (S_ISREG(status.st_mode) && (status.st_mode & 0111) != 0) {
            return GitCandidate{std::move(file), status.st_mode};
        }
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        rest.remove_prefix(colon + 1);
    }
}

// The directory above "Cellar/git/<version>/bin/git", when the path has
// that shape.
std::optional<std::string_view> cellar_prefix(std::string_view canonical) {
    auto components = path::split_components(canonical);
    std::size_t n = components.size();
    if (n < 5) {
        return std::nullopt;
    }
    // The empty element stands for the version directory and matches any name. The five are
    // compared with the end of the path, so whatever precedes "Cellar" is free.
    const std::array<std::string_view, 5> shape = {"Cellar", "git", "", "bin", "git"};
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const path::Component& component = components[n - 5 + i];
        if (component.kind != path::ComponentKind::Name ||
            (!shape[i].empty() && component.text != shape[i])) {
            return std::nullopt;
        }
    }
    // The component text is a view into `canonical`, so the pointer difference is its offset.
    // "/opt/Cellar/git/1/bin/git" is cut after "Cellar", and the parent of "/opt/Cellar" is
    // "/opt".
    auto cellar_offset = static_cast<std::size_t>(components[n - 5].text.data() - canonical.data());
    return path::parent(canonical.substr(0, cellar_offset + components[n - 5].text.size()));
}

bool is_regular_file(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The answer without running Git when a well-known Git comes first on PATH;
// none means that Git must be asked.
std::optional<InstallConfigPaths> shortcut_through_path() {
    auto candidate = git_on_path();
    // `git_on_path` accepts a single execute bit of any class. All three are required here,
    // because with fewer the mode alone does not tell whether this user may run the file.
    if (!candidate || (candidate->mode & 0111) != 0111) {
        return std::nullopt;
    }
    auto resolved = path::canonicalize(candidate->path);
    if (!resolved) {
        return std::nullopt;
    }
    std::string_view canonical(*resolved);
    std::string config;
    if (path::components_equal(canonical, "/usr/bin/git") ||
        path::components_equal(canonical, "/bin/git")) {
        config = kSystemConfig;
    } else if (auto prefix = cellar_prefix(canonical)) {
        // Dropping the leading slash makes the path join below the prefix: "/opt" gives
        // "/opt/etc/gitconfig".
        config = path::join(*prefix, kSystemConfig.substr(1));
    } else {
        return std::nullopt;
    }
    if (is_regular_file(config)) {
        return InstallConfigPaths{std::move(config), true};
    }
    // For the two system paths a missing file is a final answer, and Git is not run. Below a
    // Cellar prefix it is not, so the caller goes on to ask Git.
    if (config == kSystemConfig) {
        return InstallConfigPaths{};
    }
    return std::nullopt;
}

InstallConfigPaths ask_git() {
    constexpr std::array<std::string_view, 6> kScoped = {
        "config", "-lz", "--show-origin", "--no-includes", "--show-scope", "--name-only"};
    auto scoped = run_git(kScoped);
    if (!scoped) {
        return {};
    }
    if (scoped->exited_zero) {
        return parse_scoped_config_listing(scoped->standard_output);
    }
    // Older Gits refuse --show-scope.
    constexpr std::array<std::string_view, 5> kUnscoped = {"config", "-lz", "--show-origin",
                                                           "--no-includes", "--name-only"};
    auto unscoped = run_git(kUnscoped);
    if (!unscoped) {
        return {};
    }
    return parse_unscoped_config_listing(unscoped->standard_output);
}

} // namespace

InstallConfigPaths parse_scoped_config_listing(std::string_view output) {
    std::size_t pos = 0;
    while (pos < output.size()) {
        std::size_t scope_end = output.find('\0', pos);
        if (scope_end == std::string_view::npos) {
            break;
        }
        std::string_view scope = output.substr(pos, scope_end - pos);
        std::size_t origin_end = output.find('\0', scope_end + 1);
        if (origin_end == std::string_view::npos) {
            break;
        }
        std::string_view origin = output.substr(scope_end + 1, origin_end - scope_end - 1);
        std::size_t name_end = output.find('\0', origin_end + 1);
        // An unterminated name ends the loop after this record, whose origin is complete and still
        // counts.
        pos = name_end == std::string_view::npos ? output.size() : name_end + 1;
        // A record of `system`, `file:/etc/gitconfig` and a name gives "/etc/gitconfig" with the
        // flag set; with the scope `global` the flag would be false.
        if (origin.starts_with(kFilePrefix)) {
            return InstallConfigPaths{std::string(origin.substr(kFilePrefix.size())),
                                      scope == "system"};
        }
    }
    return {};
}

InstallConfigPaths parse_unscoped_config_listing(std::string_view output) {
    if (!output.starts_with(kFilePrefix)) {
        return {};
    }
    std::size_t nul = output.find('\0', kFilePrefix.size());
    if (nul == std::string_view::npos) {
        return {};
    }
    // Without a scope nothing shows whether this is the system-scope file, so the flag stays false
    // and `storage_location` does not put `GIT_CONFIG_SYSTEM` in its place.
    return InstallConfigPaths{
        std::string(output.substr(kFilePrefix.size(), nul - kFilePrefix.size())), false};
}

InstallConfigPaths find_install_config_paths() {
    trace::Span span("zev_path::git::install_config_path()", "zev_path::env::git");
    if (auto known = shortcut_through_path()) {
        return std::move(*known);
    }
    return ask_git();
}

// Later changes of PATH go unnoticed. The reference stays valid because the object is static.
const InstallConfigPaths& install_config_path() {
    // Concurrent first callers wait for the one search.
    static const InstallConfigPaths paths = find_install_config_paths();
    return paths;
}

} // namespace zev::config
