/*
 * Builds one configuration from the located global files and an optional repository file, with
 * later sections placed behind earlier ones. The caller's options are lowered once to
 * init::Options, and both the loading of the files and the include pass use that same set. The
 * repository file is appended after the globals, and includes are resolved last over the joined
 * file. An error at any step ends the load and is passed on.
 */
#include "config/source/standard.hpp"

#include "config/source/from_paths.hpp"
#include "config/source/includes.hpp"
#include "config/source/kind.hpp"
#include "config/source/location.hpp"
#include "error/result.hpp"

namespace zev::config {

init::Options StandardSourcesOptions::init_options() const {
    init::Options options;
    options.lossy = lossy;
    options.lenient = lenient;
    if (config.includes) {
        options.includes = includes::Options::follow(
            git_dir, current_branch,
            interpolation ? *interpolation : standard_interpolation_context(environment));
    }
    return options;
}

Result<File> load_standard_sources(const StandardSourcesOptions& options,
                                   std::optional<File> repository, std::string& buffer,
                                   std::vector<std::string>& path_list) {
    std::vector<SourcePath> located;
    for (Source source : global_file_sources()) {
        if (auto location =
                storage_location(source, options.installation_location, options.system_location,
                                 options.config, options.environment)) {
            located.push_back(SourcePath{source, std::move(*location)});
        }
    }
    const init::Options init = options.init_options();
    // Two levels are checked here: an error is returned at once, while a successful but empty
    // optional only means there is no global file to put in front.
    auto globals = from_paths(located, buffer, init, path_list);
    if (!globals) {
        return take_error(globals);
    }

    File combined;
    if (repository) {
        // Appending to an empty file keeps every section as it was, so the
        // combined file can carry the repository file's metadata from the
        // start.
        combined = File(repository->shared_meta());
        if (*globals) {
            if (auto appended = combined.append(std::move(**globals)); !appended) {
                return take_error(appended);
            }
        }
        // The shared metadata was taken above, before this move gives up the repository file.
        if (auto appended = combined.append(std::move(*repository)); !appended) {
            return take_error(appended);
        }
    } else if (*globals) {
        combined = std::move(**globals);
    }

    if (init.includes.max_depth != 0) {
        // Each path reported by the include pass joins the list that from_paths was also given.
        auto observe = [&path_list](std::string_view path) { path_list.emplace_back(path); };
        if (auto resolved = resolve_includes(combined, nullptr, 0, buffer, init, observe);
            !resolved) {
            return take_error(resolved);
        }
    }
    return combined;
}

} // namespace zev::config
