/*
 * Collects the process's directories into an interpolation context and hands it to
 * Path::interpolate. An executable directory that cannot be found, or a home that may not be read,
 * is left unset and fails only paths that need it.
 */
#include "config_value/process_context.hpp"

#include "path/env.hpp"

namespace zev::config_value {

interpolate::Context process_context(Permission home) {
    interpolate::Context context;
    if (auto exe_dir = path::current_exe_dir()) {
        context.install_dir = std::move(*exe_dir);
    }
    if (home == Permission::Allow) {
        context.home_dir = path::home_dir();
    }
    context.home_for_user = [](std::string_view user) { return path::home_dir_of_user(user); };
    return context;
}

Result<std::string> interpolate_with_process_context(std::string value, Permission home) {
    return Path{std::move(value)}.interpolate(process_context(home));
}

} // namespace zev::config_value
