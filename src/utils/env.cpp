/*
 * Reads an environment variable, keeping unset (nullopt) apart from set but empty.
 */
#include "utils/env.hpp"

#include <cstdlib>

namespace zev::utils {

std::optional<std::string> env_var(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

} // namespace zev::utils
