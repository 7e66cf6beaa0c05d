#pragma once

#include <cstddef>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "discover/repository_kind.hpp"
#include "discover/repository_path.hpp"
#include "discover/trust.hpp"
#include "error/result.hpp"

namespace zev::discover {

// The settings of one upward search.
struct UpwardsOptions {
    // Absolute directories the search must not climb into.
    std::vector<std::string> ceilings;
    // Whether the search may climb onto another device.
    bool across_filesystems = false;
    // The directory relative paths are taken from; the process's when unset.
    std::optional<std::string> current_dir;
    config_value::Trust minimum_trust = config_value::Trust::Reduced;
    // Whether ceilings of which none lies above the start are an error.
    // Git ignores them, and so must a hook that Git runs.
    bool ceilings_must_match = false;
    // Give every candidate `minimum_trust` without looking at ownership.
    bool skip_ownership_check = false;
    // Probe a directory only through its ".git" entry.
    bool dot_git_entries_only = false;
};

// What the upward search found.
struct Found {
    RepositoryPath path;
    RepositoryKind kind;
    config_value::Trust trust = config_value::Trust::Reduced;
};

namespace upwards {

// Searches from `start` upwards for a Git directory, as Git does.
Result<Found> search(std::string_view start, const UpwardsOptions& options);

// The ceiling directories of a GIT_CEILING_DIRECTORIES value: ':'-separated
// absolute paths, resolved until the first empty entry; relative entries
// are dropped.
std::vector<std::string> ceilings_from_env(std::string_view value);

// How many levels `dir` lies below its nearest ceiling; none when it lies
// strictly below none of them.
std::optional<std::size_t> ceiling_height(std::string_view dir,
                                          const std::vector<std::string>& ceilings,
                                          std::string_view current_dir);

// A found ".git" written as "../.git"-style path from `current_dir` when
// that is shorter.
std::string relative_dot_git_if_shorter(std::string found, std::string_view current_dir);

// None becomes the error that `start` tries to reach beyond the root.
Result<RepositoryPath>
require_resolvable(std::optional<RepositoryPath> path, std::string_view start,
                   std::source_location location = std::source_location::current());

} // namespace upwards

} // namespace zev::discover
