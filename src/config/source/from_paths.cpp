/*
 * Merges a list of configuration files into one, reading each through a shared buffer that is
 * overwritten from file to file. Each path passes a duplicate check, a read and a parse before its
 * sections join the result. Leniency softens read failures alone: text that is too large or does
 * not parse ends the whole load, and what was merged so far is dropped.
 */
#include "config/source/from_paths.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "config/source/from_bytes.hpp"
#include "config/source/read_file.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/result.hpp"
#include "path/components.hpp"

namespace zev::config {

namespace {

using error::Message;

error::Error unreadable(std::string_view path, error::Error cause,
                        std::source_location loc = std::source_location::current()) {
    return error::raise_over(
        Message(fmt::format("The configuration file at \"{}\" could not be read", path)),
        std::move(cause), loc);
}

error::Error not_initialized(error::Error cause,
                             std::source_location loc = std::source_location::current()) {
    return error::raise_over(Message("Could not initialize configuration from a path"),
                             std::move(cause), loc);
}

} // namespace

Result<std::optional<File>> from_paths(std::span<const SourcePath> paths, std::string& buffer,
                                       const init::Options& options,
                                       std::vector<std::string>& path_list) {
    // These views point into the strings of `paths`, which stay in place for the whole call.
    std::vector<std::string_view> seen;
    std::optional<File> result;
    // Includes are switched off per file, whatever the caller's options say; the other two
    // settings carry over.
    const init::Options single{includes::Options::no_follow(), options.lossy, options.lenient};
    for (const SourcePath& entry : paths) {
        path_list.push_back(entry.path);
        bool loaded_before = std::any_of(seen.begin(), seen.end(), [&](std::string_view other) {
            return path::components_equal(other, entry.path);
        });
        if (loaded_before) {
            continue;
        }
        // Noted before the read, so a path that turns out to be missing is not tried again under
        // another source.
        seen.push_back(entry.path);

        auto read = read_config_file(entry.path, buffer);
        if (!read) {
            if (!options.lenient) {
                return std::unexpected(unreadable(entry.path, std::move(read.error().cause)));
            }
            if (read.error().stage == FileReadFailure::Stage::Open) {
                continue;
            }
            // A file that opened but failed to read counts as empty.
            buffer.clear();
        } else if (read->status == FileRead::Status::Missing) {
            continue;
        } else if (read->status == FileRead::Status::TooLarge) {
            return std::unexpected(not_initialized(too_large_failure(read->size)));
        }

        auto file = from_bytes_owned(
            buffer, file::Metadata{entry.path, entry.source, 0, config_value::Trust::Full}, single);
        if (!file) {
            return std::unexpected(not_initialized(std::move(file.error())));
        }
        if (!result) {
            result = std::move(*file);
            continue;
        }
        if (auto appended = result->append(std::move(*file)); !appended) {
            return take_error(appended);
        }
    }
    // An empty file still sets `result`, so none means that no path yielded a file, not that the
    // files held no sections.
    return result;
}

} // namespace zev::config
