#include "repository/assemble.hpp"

#include "config/source/includes.hpp"
#include "config/source/standard.hpp"
#include "repository/environment_pairs.hpp"

namespace zev::repository {

Result<config::File> assemble_configuration(config::File repository, std::string& buffer,
                                            const AssemblyInputs& inputs,
                                            std::vector<std::string>& paths) {
    config::StandardSourcesOptions standard;
    standard.config = inputs.config_permissions;
    standard.environment = inputs.environment_permissions;
    standard.installation_location = inputs.git_installation_location;
    standard.system_location = inputs.system_location;
    standard.git_dir = inputs.git_dir;
    standard.lossy = inputs.lossy;
    standard.lenient = inputs.lenient;
    auto whole = config::load_standard_sources(standard, std::move(repository), buffer, paths);
    if (!whole) {
        return std::unexpected(std::move(whole.error()));
    }
    if (!inputs.config_permissions.environment) {
        return whole;
    }

    auto pairs = config_from_environment_pairs(process_environment);
    if (!pairs) {
        return std::unexpected(std::move(pairs.error()));
    }
    const config::init::Options init = standard.init_options();
    if (init.includes.max_depth != 0) {
        // The pairs have no file to take relative include paths from: such a
        // path fails rather than being read from some other directory.
        std::string include_buffer;
        auto observe = [&paths](std::string_view path) { paths.emplace_back(path); };
        if (auto resolved =
                config::resolve_includes(*pairs, nullptr, 0, include_buffer, init, observe);
            !resolved) {
            return std::unexpected(std::move(resolved.error()));
        }
    }
    if (auto appended = whole->append(std::move(*pairs)); !appended) {
        return std::unexpected(std::move(appended.error()));
    }
    return whole;
}

} // namespace zev::repository
