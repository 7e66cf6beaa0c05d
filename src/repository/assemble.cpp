/*
 * Builds a repository's configuration by stacking sources in one `config::File`, where position
 * decides which setting wins. The standard files and the repository's own configuration come
 * first, then the environment pairs, command-line overrides, API overrides and the sections made
 * from single variables are added in that order. A step that fails ends the assembly with its
 * error, so the caller never gets a partly stacked result.
 */
#include "repository/assemble.hpp"

#include "config/source/includes.hpp"
#include "config/source/standard.hpp"
#include "error/result.hpp"
#include "repository/environment_pairs.hpp"
#include "repository/environment_sections.hpp"
#include "repository/overrides.hpp"

namespace zev::repository {

namespace {

// The GIT_CONFIG_COUNT pairs with their includes followed: they have no
// file to take relative include paths from, so such a path fails rather
// than being read from some other directory.
Result<config::File> environment_pairs(const EnvironmentLookup& environment,
                                       const config::init::Options& init,
                                       std::vector<std::string>& paths) {
    auto pairs = config_from_environment_pairs(environment);
    // A failed read leaves here with its error, and a depth limit of 0 leaves the pairs with their
    // includes unfollowed.
    if (!pairs || init.includes.max_depth == 0) {
        return pairs;
    }
    std::string include_buffer;
    auto observe = [&paths](std::string_view path) { paths.emplace_back(path); };
    if (auto resolved = config::resolve_includes(*pairs, nullptr, 0, include_buffer, init, observe);
        !resolved) {
        return take_error(resolved);
    }
    return pairs;
}

} // namespace

Result<config::File> assemble_configuration(std::optional<config::File> repository,
                                            std::string& buffer, const AssemblyInputs& inputs,
                                            std::vector<std::string>& paths) {
    // The conditional yields a temporary copy in both cases, and binding it to a const reference
    // keeps it alive until the function returns.
    const EnvironmentLookup& environment =
        inputs.environment ? inputs.environment : EnvironmentLookup(process_environment);
    config::StandardSourcesOptions standard;
    standard.config = inputs.config_permissions;
    standard.environment = inputs.environment_permissions;
    standard.installation_location = inputs.git_installation_location;
    standard.system_location = inputs.system_location;
    standard.git_dir = inputs.git_dir;
    standard.current_branch = inputs.current_branch;
    standard.interpolation = inputs.interpolation;
    standard.lossy = inputs.lossy;
    standard.lenient = inputs.lenient;
    auto whole = config::load_standard_sources(standard, std::move(repository), buffer, paths);
    if (!whole) {
        return whole;
    }

    // This switch governs the numbered pairs alone; the single-variable sections further down
    // depend on `environment_permissions`.
    if (inputs.config_permissions.environment) {
        auto pairs = environment_pairs(environment, standard.init_options(), paths);
        if (!pairs) {
            return take_error(pairs);
        }
        if (auto appended = whole->append(std::move(*pairs)); !appended) {
            return take_error(appended);
        }
    }
    if (auto applied = apply_overrides(*whole, inputs.cli_overrides, config::Source::Cli);
        !applied) {
        return take_error(applied);
    }
    // Applied after the command line, so a single-valued key set in both places takes the API's
    // value.
    if (auto applied = apply_overrides(*whole, inputs.api_overrides, config::Source::Api);
        !applied) {
        return take_error(applied);
    }
    auto sections = environment_sections(environment, inputs.environment_permissions,
                                         inputs.apply_repository_variables);
    if (!sections) {
        return take_error(sections);
    }
    // No value means that no variable contributed, and the configuration stays as it is.
    if (*sections) {
        if (auto appended = whole->append(std::move(**sections)); !appended) {
            return take_error(appended);
        }
    }
    return whole;
}

} // namespace zev::repository
