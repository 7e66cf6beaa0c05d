/*
 * Looks a variable up in the process's environment by way of `utils::env_var`.
 */
#include "repository/environment.hpp"

#include "utils/env.hpp"

namespace zev::repository {

std::optional<std::string> process_environment(const std::string& name) {
    return utils::env_var(name.c_str());
}

} // namespace zev::repository
