#include "config/source/includes.hpp"

#include <algorithm>

#include <sys/stat.h>

#include <fmt/format.h>

#include "config/parse/body.hpp"
#include "config/source/conditions.hpp"
#include "config/source/from_bytes.hpp"
#include "config/source/read_file.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/panic.hpp"
#include "error/result.hpp"
#include "path/components.hpp"
#include "path/os_path.hpp"
#include "path/path_buffer.hpp"

namespace zev::config {

namespace {

using error::Message;

// Everything one level of the recursion shares.
struct Level {
    const File& remotes;
    std::uint8_t depth;
    std::string& buffer;
    const init::Options& options;
    const IncludePathObserver& observer;
};

error::Error depth_exceeded(std::uint8_t max_depth,
                            std::source_location loc = std::source_location::current()) {
    return error::make_error(
        Message(fmt::format("The maximum allowed length {} of the file include chain built by "
                            "following nested resolve_includes is exceeded",
                            max_depth))
            .with_class(error::ErrorClass::validation()),
        loc);
}

// Whether the section's paths are followed: an `include` section without
// subsection, or an `includeIf` section whose condition holds.
Result<bool> names_followed_paths(const FileSection& section, const File& target,
                                  const Level& level) {
    const section::Header& header = section.header();
    std::string_view name = header.name_text(target.backing());
    if (section::names_equal(name, "include")) {
        return !header.has_subsection();
    }
    if (!section::names_equal(name, "includeIf") || !header.has_subsection()) {
        return false;
    }
    return include_condition(*header.subsection_text(target.backing()), section.meta().path,
                             level.options.includes, level.remotes);
}

// Whether an include path is skipped by what it names: nothing that can be
// examined, or something other than a regular file (a directory, a named
// pipe, a device, a dangling link). Decided from the path's status, so a
// named pipe is never opened. A path the system cannot be handed at all is
// not skipped: reading it reports why.
bool names_no_regular_file(const std::string& path) {
    if (!path::check_os_path(path)) {
        return false;
    }
    struct stat status {};
    return ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode);
}

// The included file at `written`, resolved to its own depth; none when the
// path is skipped.
Result<std::optional<File>> include_one(std::string written, const file::Metadata& including,
                                        const Level& level) {
    const includes::Options& settings = level.options.includes;
    auto policy = apply_interpolation_policy(
        config_value::Path{std::move(written)}.interpolate(settings.interpolation),
        settings.error_on_interpolation_failure);
    if (!policy) {
        return std::unexpected(
            error::raise_over(Message("Could not interpolate include path"), policy.error()));
    }
    if (!*policy) {
        return std::nullopt;
    }
    std::string path = std::move(**policy);
    if (!path::is_absolute(path)) {
        if (!including.path) {
            if (settings.error_without_config_path) {
                return std::unexpected(error::make_error(
                    Message("Include paths from environment variables must not be relative as "
                            "no config file path exists as root")
                        .with_class(error::ErrorClass::not_found())));
            }
            return std::nullopt;
        }
        auto directory = path::parent(*including.path);
        error::check_invariant(directory.has_value(), "a configuration file path has a parent");
        path = path::join(*directory, path);
    }
    if (level.observer) {
        level.observer(path);
    }
    if (names_no_regular_file(path)) {
        return std::nullopt;
    }

    auto read = read_config_file(path, level.buffer);
    if (!read) {
        Message context =
            read.error().stage == FileReadFailure::Stage::Open
                ? Message(fmt::format("Could not read included configuration file at \"{}\"", path))
                : Message("Failed to copy configuration file into buffer");
        return std::unexpected(error::raise_over(std::move(context), read.error().cause));
    }
    if (read->status == FileRead::Status::Missing) {
        return std::nullopt;
    }
    if (read->status == FileRead::Status::TooLarge) {
        return std::unexpected(error::raise_over(
            Message("Could not parse included configuration file"), too_large_failure(read->size)));
    }

    const auto level_below =
        static_cast<std::uint8_t>(std::min<unsigned>(including.level + 1U, UINT8_MAX));
    init::Options single{includes::Options::no_follow(), level.options.lossy,
                         level.options.lenient};
    auto included = from_bytes_owned(
        level.buffer,
        file::Metadata{std::move(path), including.source, level_below, including.trust}, single);
    if (!included) {
        return std::unexpected(error::raise_over(
            Message("Could not parse included configuration file"), included.error()));
    }
    if (auto nested =
            resolve_includes(*included, &level.remotes, static_cast<std::uint8_t>(level.depth + 1),
                             level.buffer, level.options, level.observer);
        !nested) {
        return take_error(nested);
    }
    return std::optional<File>(std::move(*included));
}

// The id `count` places after `anchor` in the section order.
SectionId placed_after(const File& file, SectionId anchor, std::size_t count) {
    std::span<const SectionId> order = file.section_order();
    auto at = std::find(order.begin(), order.end(), anchor);
    error::check_invariant(at != order.end() && static_cast<std::size_t>(order.end() - at) > count,
                           "appended sections follow their anchor");
    return *(at + static_cast<std::ptrdiff_t>(count));
}

// One `path` value of an include section, in value order.
struct IncludePath {
    SectionId section;
    std::string path;
    // It was written with a leading ":(optional)" (taken off). Missing
    // files are skipped anyway, so the mark changes nothing.
    bool optional = false;
};

// Every `path` value of a section (key names compare without case).
std::vector<IncludePath> include_paths(const FileSection& section, std::string_view backing) {
    std::vector<IncludePath> paths;
    for (std::string& value : section::Body::values(section.events(), backing, "path")) {
        bool optional = strip_optional_mark(value);
        paths.push_back(IncludePath{section.id(), std::move(value), optional});
    }
    return paths;
}

} // namespace

Result<void> resolve_includes(File& target, const File* remotes, std::uint8_t depth,
                              std::string& buffer, const init::Options& options,
                              const IncludePathObserver& observer) {
    const includes::Options& settings = options.includes;
    if (depth >= settings.max_depth) {
        if (settings.error_at_max_depth) {
            return std::unexpected(depth_exceeded(settings.max_depth));
        }
        return {};
    }
    // Sections inserted below are not visited at this level: the recursion
    // resolved them before they were inserted.
    const std::vector<SectionId> order(target.section_order().begin(),
                                       target.section_order().end());
    const Level level{remotes != nullptr ? *remotes : target, depth, buffer, options, observer};
    for (SectionId id : order) {
        const FileSection* section = target.section(id);
        error::check_invariant(section != nullptr, "each section-id is present in section order");
        auto followed = names_followed_paths(*section, target, level);
        if (!followed) {
            return take_error(followed);
        }
        if (!*followed) {
            continue;
        }
        // Appending moves the target's texts and may move its sections, so
        // take what is needed before the first insertion.
        std::vector<IncludePath> paths = include_paths(*section, target.backing());
        const std::shared_ptr<const file::Metadata> including = section->shared_meta();
        SectionId anchor = id;
        for (IncludePath& include : paths) {
            auto included = include_one(std::move(include.path), *including, level);
            if (!included) {
                return take_error(included);
            }
            if (!*included) {
                continue;
            }
            const std::size_t count = (*included)->section_count();
            if (auto appended = target.append(std::move(**included), anchor); !appended) {
                return std::unexpected(error::raise_over(
                    Message("Could not append included configuration"), appended.error()));
            }
            // The next path's sections go after this one's, so that the
            // later path wins.
            if (count > 0) {
                anchor = placed_after(target, anchor, count);
            }
        }
    }
    return {};
}

} // namespace zev::config
