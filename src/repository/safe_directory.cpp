/*
 * Decides whether the configuration vouches for a Git directory, and builds and later reads back
 * the error for one that is refused. The values are collected first, in file order, and the check
 * then folds over them with one running verdict, so their order matters. The checked path and each
 * pattern pass through the same canonicalization before they are compared. The refusal text
 * doubles as a data format, because the path is recovered from the message by cutting off its
 * fixed ends.
 */
#include "repository/safe_directory.hpp"

#include <climits>

#include <fmt/format.h>

#include "bstr/utf8.hpp"
#include "config/parse/body.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "path/canonical.hpp"
#include "path/components.hpp"
#include "path/path_buffer.hpp"
#include "path/realpath.hpp"

namespace zev::repository {

namespace {

constexpr std::string_view kOptional = ":(optional)";
// Both the check that formats the refusal and refused_directory, which takes it apart, use these
// two constants, so a wording change here keeps them in step.
constexpr std::string_view kRefusalPrefix = "The git directory at \"";
constexpr std::string_view kRefusalSuffix =
    "\" is considered unsafe as it's not owned by the current user.";

// A source not listed here is ignored, so a new kind of source cannot vouch until it is added.
bool vouches(config::Source source) {
    return source == config::Source::System || source == config::Source::Git ||
           source == config::Source::User;
}

// The system's canonical form of `path` (taken from `current_dir` when
// relative), else its resolved form, else the path as given.
std::string canonicalize_or_realpath(const std::string& current_dir, const std::string& path) {
    if (auto found = path::canonicalize(path::join(current_dir, path))) {
        return std::move(*found);
    }
    if (auto resolved = path::realpath(path, current_dir)) {
        return std::move(*resolved);
    }
    return path;
}

// Whether one non-empty value other than "*" accepts `checked` (canonical).
bool accepts(const SafeDirectories& safe, const std::string& value, const std::string& checked) {
    // The raw value stays the pattern when interpolation fails; on success the expansion, without
    // the optional marker, replaces it.
    std::string pattern = value;
    std::string_view rest = value;
    if (rest.starts_with(kOptional)) {
        rest.remove_prefix(kOptional.size());
    }
    if (auto expanded = config_value::Path{std::string(rest)}.interpolate(safe.interpolation)) {
        pattern = std::move(*expanded);
    }
    // An empty pattern would otherwise be joined to current_dir and resolved from there.
    if (pattern.empty()) {
        return false;
    }
    auto last = path::last_component(pattern);
    if (path::is_absolute(pattern) && last && last->kind == path::ComponentKind::Name &&
        last->text == "*") {
        auto parent = path::parent(pattern);
        std::string base = canonicalize_or_realpath(safe.current_dir, std::string(*parent));
        return path::lies_below(checked, base).has_value();
    }
    return path::components_equal(canonicalize_or_realpath(safe.current_dir, pattern), checked);
}

} // namespace

std::vector<std::string> safe_directory_values(const config::File& whole) {
    std::vector<std::string> values;
    auto ids = whole.section_ids_by_name_and_subname("safe", std::nullopt);
    if (!ids) {
        return values;
    }
    for (config::SectionId id : *ids) {
        const config::FileSection* section = whole.section(id);
        if (section == nullptr || !vouches(section->meta().source)) {
            continue;
        }
        for (std::string& value :
             config::section::Body::values(section->events(), whole.backing(), "directory")) {
            values.push_back(std::move(value));
        }
    }
    return values;
}

Result<void> safe_directory_check(const SafeDirectories& safe, const std::string& path,
                                  std::source_location loc) {
    std::string checked = canonicalize_or_realpath(safe.current_dir, path);
    bool is_safe = false;
    for (const std::string& value : safe.values) {
        // An empty value is tested first because it must still reset a verdict that is already
        // positive. With "/a", "", "/b" and the path "/a", the verdict goes true, false, false,
        // and the path is refused.
        if (value.empty()) {
            is_safe = false;
        } else if (is_safe) {
            continue;
        } else if (value == "*") {
            is_safe = true;
        } else {
            is_safe = accepts(safe, value, checked);
        }
    }
    if (is_safe) {
        return {};
    }
    return std::unexpected(
        error::make_error(error::Message(fmt::format("{}{}{}", kRefusalPrefix,
                                                     bstr::to_lossy_utf8(checked), kRefusalSuffix))
                              .with_class(error::ErrorClass::permission_denied()),
                          loc));
}

std::optional<std::string_view> refused_directory(const error::Error& failure) {
    for (const error::ChainNode& node : failure.nodes()) {
        const auto* message = dynamic_cast<const error::Message*>(&node.resolve());
        if (message == nullptr ||
            message->error_class() != error::ErrorClass::permission_denied()) {
            continue;
        }
        std::string_view text = message->text();
        // The strict size test keeps prefix and suffix from overlapping and demands at least one
        // character of path between them. The returned view borrows the message's text, so it must
        // not outlive the failure.
        if (text.size() > kRefusalPrefix.size() + kRefusalSuffix.size() &&
            text.starts_with(kRefusalPrefix) && text.ends_with(kRefusalSuffix)) {
            text.remove_prefix(kRefusalPrefix.size());
            text.remove_suffix(kRefusalSuffix.size());
            return text;
        }
    }
    return std::nullopt;
}

void reassign_section_trust(config::File& whole, bool trusted) {
    whole.set_trust(trusted ? config_value::Trust::Full : config_value::Trust::Reduced,
                    [](const config::file::Metadata& meta) {
                        return meta.source == config::Source::Local ||
                               meta.source == config::Source::Worktree;
                    });
}

} // namespace zev::repository
