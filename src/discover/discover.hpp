#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "discover/repository_kind.hpp"
#include "discover/trust.hpp"
#include "discover/upwards.hpp"
#include "error/result.hpp"

namespace zev::discover {

// What the opening of a discovered repository starts from.
struct Discovered {
    std::string git_dir;
    std::optional<std::string> worktree;
    RepositoryKind kind;
    config_value::Trust trust = config_value::Trust::Reduced;
    // The directory that relative paths above are taken from.
    std::string current_dir;
};

// Search settings from GIT_CEILING_DIRECTORIES and
// GIT_DISCOVERY_ACROSS_FILESYSTEM (a value that is no Git boolean counts as
// unset); everything else at its default.
UpwardsOptions options_from_environment();

// The upward search from `start`, split into the Git directory and worktree
// that opening takes.
Result<Discovered> discover(std::string_view start, const UpwardsOptions& options);

} // namespace zev::discover
