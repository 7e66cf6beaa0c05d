#include "cli/child_environment.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <memory>

#include <fmt/format.h>

#include "config/source/config_count.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/result.hpp"

extern char** environ;

namespace zev::cli {

namespace {

constexpr std::array<std::string_view, 11> kRepositoryVariables = {
    "GIT_DIR",
    "GIT_PREFIX",
    "GIT_WORK_TREE",
    "GIT_NAMESPACE",
    "GIT_COMMON_DIR",
    "GIT_INDEX_FILE",
    "GIT_SHALLOW_FILE",
    "GIT_OBJECT_DIRECTORY",
    "GIT_CEILING_DIRECTORIES",
    "GIT_DISCOVERY_ACROSS_FILESYSTEM",
    "GIT_ALTERNATE_OBJECT_DIRECTORIES",
};

constexpr std::string_view kConfigCount = "GIT_CONFIG_COUNT";

Result<std::uint64_t> inherited_config_count(const EnvironmentSnapshot& inherited) {
    // The first entry, as getenv and so this process's own configuration
    // read it.
    auto first = std::find_if(inherited.begin(), inherited.end(),
                              [](const auto& entry) { return entry.first == kConfigCount; });
    if (first == inherited.end()) {
        return 0;
    }
    // The daemon reads the pairs with the same parser, so the count it is
    // handed always agrees with the pairs it will find.
    auto count = config::parse_config_count(first->second);
    if (!count) {
        return std::unexpected(error::raise_over(
            error::Message("parsing inherited GIT_CONFIG_COUNT for filesystem monitor startup"),
            count.error()));
    }
    if (*count > std::numeric_limits<std::uint64_t>::max() - 2) {
        return std::unexpected(error::make_error(error::Message(
            "appending filesystem monitor configuration would overflow GIT_CONFIG_COUNT")));
    }
    return *count;
}

// The five configuration variable names of one launch: GIT_CONFIG_KEY_<n>,
// GIT_CONFIG_VALUE_<n>, GIT_CONFIG_KEY_<n+1>, GIT_CONFIG_VALUE_<n+1>,
// GIT_CONFIG_COUNT.
using ConfigVariableNames = std::array<std::string, 5>;

// Whether an inherited variable reaches the daemon: the variables that select
// a repository and the launch's own configuration variables do not.
bool daemon_child_environment(const ConfigVariableNames& names, std::string_view name) {
    return std::find(kRepositoryVariables.begin(), kRepositoryVariables.end(), name) ==
               kRepositoryVariables.end() &&
           std::find(names.begin(), names.end(), name) == names.end();
}

} // namespace

EnvironmentSnapshot environment_snapshot() {
    EnvironmentSnapshot snapshot;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        // Search from the second byte: a name is never empty.
        std::size_t equals = text.find('=', 1);
        if (equals == std::string_view::npos) {
            continue;
        }
        snapshot.emplace_back(std::string(text.substr(0, equals)),
                              std::string(text.substr(equals + 1)));
    }
    return snapshot;
}

Result<std::vector<std::string>> child_environment(const EnvironmentSnapshot& inherited,
                                                   const server::ServerSettings& settings,
                                                   std::string_view git_dir,
                                                   const StartupSettings& startup) {
    auto count = inherited_config_count(inherited);
    if (!count) {
        return take_error(count);
    }
    const std::uint64_t n = *count;
    const ConfigVariableNames names = {
        fmt::format("GIT_CONFIG_KEY_{}", n),
        fmt::format("GIT_CONFIG_VALUE_{}", n),
        fmt::format("GIT_CONFIG_KEY_{}", n + 1),
        fmt::format("GIT_CONFIG_VALUE_{}", n + 1),
        std::string(kConfigCount),
    };

    // One entry per name, the first, which is what getenv finds: the daemon
    // sees the values this process read.
    std::map<std::string, std::string, std::less<>> entries;
    for (const auto& [name, value] : inherited) {
        if (daemon_child_environment(names, name)) {
            entries.try_emplace(name, value);
        }
    }
    entries.insert_or_assign("GIT_DIR", std::string(git_dir));
    entries.insert_or_assign("GIT_WORK_TREE", settings.worktree);
    entries.insert_or_assign("GIT_COMMON_DIR", settings.common_dir);
    entries.insert_or_assign(names[0], "fsmonitor.allowRemote");
    entries.insert_or_assign(names[1], startup.allow_remote ? "true" : "false");
    entries.insert_or_assign(names[2], "fsmonitor.startTimeout");
    entries.insert_or_assign(names[3], fmt::format("{}", startup.start_timeout_seconds));
    entries.insert_or_assign(names[4], fmt::format("{}", n + 2));

    std::vector<std::string> out;
    out.reserve(entries.size());
    for (auto& [name, value] : entries) {
        out.push_back(name + "=" + value);
    }
    return out;
}

std::vector<std::string> child_arguments(std::string_view worktree,
                                         std::uint64_t idle_timeout_seconds,
                                         std::string_view ready_file) {
    return {"run",
            "--repo",
            std::string(worktree),
            "--idle-timeout",
            fmt::format("{}", idle_timeout_seconds),
            "--ready-file",
            std::string(ready_file)};
}

} // namespace zev::cli
