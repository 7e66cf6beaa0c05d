/*
 * Builds the option sets for following or ignoring includes, and the context that expands include
 * paths. Both `no_follow` and the standard context start from `user_lookup_only`, which sets just
 * the "~user" lookup.
 */
#include "config/source/options.hpp"

#include "config/source/location.hpp"
#include "path/env.hpp"

namespace zev::config {

namespace {

// Bounds include cycles: with `error_at_max_depth` set by `follow`, a file that includes itself
// ends in an error instead of endless recursion.
constexpr std::uint8_t kFollowDepth = 10;

config_value::interpolate::Context user_lookup_only() {
    config_value::interpolate::Context context;
    context.home_for_user = [](std::string_view user) { return path::home_dir_of_user(user); };
    return context;
}

} // namespace

namespace includes {

Options Options::follow(std::optional<std::string> git_dir,
                        std::optional<std::string> current_branch,
                        config_value::interpolate::Context interpolation) {
    Options options;
    options.git_dir = std::move(git_dir);
    options.current_branch = std::move(current_branch);
    options.interpolation = std::move(interpolation);
    options.max_depth = kFollowDepth;
    options.error_at_max_depth = true;
    options.error_on_interpolation_failure = false;
    options.error_without_config_path = true;
    return options;
}

// `max_depth` stays 0 and `error_at_max_depth` false, so following stops at once and without an
// error.
Options Options::no_follow() {
    Options options;
    options.interpolation = user_lookup_only();
    return options;
}

} // namespace includes

config_value::interpolate::Context
standard_interpolation_context(const EnvironmentPermissions& environment) {
    config_value::interpolate::Context context = user_lookup_only();
    // An unknown executable directory is no failure; `install_dir` is just not set here.
    if (auto exe_dir = path::current_exe_dir()) {
        context.install_dir = std::move(*exe_dir);
    }
    // Of the three lookups this is the one that `environment` governs.
    context.home_dir = config_home_dir(environment);
    return context;
}

} // namespace zev::config
