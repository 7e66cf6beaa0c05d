/*
 * Maps each configuration source to the name of its enumerator, for use in messages.
 */
#include "config/file/source.hpp"

namespace zev::config {

std::string_view source_name(Source source) {
    switch (source) {
    case Source::GitInstallation:
        return "GitInstallation";
    case Source::System:
        return "System";
    case Source::Git:
        return "Git";
    case Source::User:
        return "User";
    case Source::Local:
        return "Local";
    case Source::Worktree:
        return "Worktree";
    case Source::Env:
        return "Env";
    case Source::Cli:
        return "Cli";
    case Source::Api:
        return "Api";
    case Source::EnvOverride:
        return "EnvOverride";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new enumerator lacks a case.
    return "Unknown";
}

} // namespace zev::config
