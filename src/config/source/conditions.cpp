/*
 * Decides whether a conditional include applies: the condition is split at its first colon and the
 * remainder goes to the matcher for that prefix. The directory matcher rewrites its pattern in a
 * fixed order before it globs, while the branch and remote matchers use theirs nearly as written.
 * An unmet or unknown condition is false, and errors can come only from the directory matcher. The
 * helpers for the optional mark and for failed interpolation are shared with the resolution of
 * include paths, so both treat such values alike.
 */
#include "config/source/conditions.hpp"

#include "config/parse/body.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/panic.hpp"
#include "error/result.hpp"
#include "glob/wildmatch.hpp"
#include "path/components.hpp"
#include "path/realpath.hpp"

namespace zev::config {

namespace {

using glob::WildmatchMode;

constexpr std::string_view kOptionalMark = ":(optional)";
constexpr std::string_view kLocalBranchPrefix = "refs/heads/";
constexpr std::string_view kRemoteUrlKey = "remote.*.url";

bool matches(std::string_view pattern, std::string_view text, WildmatchMode mode) {
    return glob::wildmatch(pattern, text, mode) == glob::WildmatchResult::Match;
}

error::Error no_config_path(std::source_location loc = std::source_location::current()) {
    return error::make_error(
        error::Message("Include paths from environment variables must not be relative as no "
                       "config file path exists as root")
            .with_class(error::ErrorClass::not_found()),
        loc);
}

} // namespace

bool strip_optional_mark(std::string& path) {
    if (path.size() >= kOptionalMark.size() && path.starts_with(kOptionalMark)) {
        // One mark is taken off per call: ":(optional):(optional)a" becomes ":(optional)a".
        path.erase(0, kOptionalMark.size());
        return true;
    }
    return false;
}

Result<std::optional<std::string>> apply_interpolation_policy(Result<std::string> interpolated,
                                                              bool error_on_interpolation_failure) {
    if (interpolated) {
        return std::optional<std::string>(std::move(*interpolated));
    }
    // Validation errors are returned even when the setting is off; it decides the outcome of the
    // other failures alone.
    if (error_on_interpolation_failure ||
        interpolated.error().has_class(error::ErrorClass::validation())) {
        return take_error(interpolated);
    }
    // A successful result around an empty optional: callers must test the result first and the
    // optional second to tell an error from a skip.
    return std::optional<std::string>();
}

Result<bool> include_condition(std::string_view condition,
                               const std::optional<std::string>& config_path,
                               const includes::Options& options, const File& remotes) {
    // Later colons stay in the remainder: "hasconfig:remote.*.url:a:b" gives the prefix
    // "hasconfig" and the rest "remote.*.url:a:b", which its matcher splits again.
    std::size_t colon = condition.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    std::string_view prefix = condition.substr(0, colon);
    std::string_view rest = condition.substr(colon + 1);
    if (prefix == "gitdir") {
        return include_condition_gitdir(rest, config_path, options, false);
    }
    if (prefix == "gitdir/i") {
        return include_condition_gitdir(rest, config_path, options, true);
    }
    if (prefix == "onbranch") {
        return include_condition_onbranch(rest, options.current_branch);
    }
    if (prefix == "hasconfig") {
        return include_condition_hasconfig(rest, remotes);
    }
    return false;
}

Result<bool> include_condition_gitdir(std::string_view written,
                                      const std::optional<std::string>& config_path,
                                      const includes::Options& options, bool case_insensitive) {
    if (!options.git_dir) {
        if (options.error_on_interpolation_failure) {
            return std::unexpected(error::make_error(
                error::Message(
                    "The git directory must be provided to support `gitdir:` conditional includes")
                    .with_class(error::ErrorClass::not_found())));
        }
        return false;
    }
    std::string unmarked(written);
    strip_optional_mark(unmarked);
    auto policy = apply_interpolation_policy(
        config_value::Path{std::move(unmarked)}.interpolate(options.interpolation),
        options.error_on_interpolation_failure);
    if (!policy) {
        return std::unexpected(error::raise_over(
            error::Message("Could not interpolate conditional include path"), policy.error()));
    }
    // A skipped interpolation does not make the condition false here; the match goes on with the
    // pattern as written, which is why `written` was copied and not changed.
    std::string pattern = *policy ? std::move(**policy) : std::string(written);

    if (pattern.starts_with("./")) {
        if (!config_path) {
            if (options.error_without_config_path) {
                return std::unexpected(no_config_path());
            }
            return false;
        }
        auto directory = path::parent(*config_path);
        error::check_invariant(directory.has_value(), "a configuration file path has a parent");
        pattern = std::string(*directory) + "/" + pattern.substr(2);
    }
    if (pattern.empty() || pattern.front() != '/') {
        pattern.insert(0, "**/");
    }
    if (pattern.back() == '/') {
        pattern += "**";
    }

    const WildmatchMode mode = case_insensitive
                                   ? WildmatchMode::SlashSensitive | WildmatchMode::CaseFold
                                   : WildmatchMode::SlashSensitive;
    // The directory as given is tried first, so the real path is looked up, and can fail, only
    // when this match does not hold.
    if (matches(pattern, *options.git_dir, mode)) {
        return true;
    }
    auto real = path::realpath(*options.git_dir);
    if (!real) {
        return std::unexpected(error::raise_over(
            error::Message("Could not resolve the git directory to its real path"), real.error()));
    }
    return matches(pattern, *real, mode);
}

bool include_condition_onbranch(std::string_view written,
                                const std::optional<std::string>& current_branch) {
    if (!current_branch || !current_branch->starts_with(kLocalBranchPrefix)) {
        return false;
    }
    // "refs/heads/feature/a" is matched as "feature/a"; a tag or remote-tracking ref has already
    // been turned away.
    std::string_view short_name =
        std::string_view(*current_branch).substr(kLocalBranchPrefix.size());
    std::string pattern(written);
    if (!pattern.empty() && pattern.back() == '/') {
        pattern += "**";
    }
    return matches(pattern, short_name, WildmatchMode::SlashSensitive);
}

bool include_condition_hasconfig(std::string_view text, const File& remotes) {
    std::size_t colon = text.find(':');
    // The key is compared as literal text, its '*' included, so naming one remote, as in
    // "remote.origin.url:", is false.
    if (colon == std::string_view::npos || text.substr(0, colon) != kRemoteUrlKey) {
        return false;
    }
    std::string_view pattern = text.substr(colon + 1);
    // The recursion in `resolve_includes` hands the same `remotes` down to each level, so a nested
    // file's condition is not tested against that file's own remotes.
    auto ids = remotes.sections_by_name("remote");
    if (!ids) {
        return false;
    }
    for (SectionId id : *ids) {
        const FileSection* remote = remotes.section(id);
        error::check_invariant(remote != nullptr, "a listed section exists");
        for (const std::string& url :
             section::Body::values(remote->events(), remotes.backing(), "url")) {
            if (matches(pattern, url, WildmatchMode::SlashSensitive)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace zev::config
