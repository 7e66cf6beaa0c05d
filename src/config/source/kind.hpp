#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "config/file/source.hpp"

namespace zev::config {

// Groups of sources: where each is looked for and in which order they are
// combined.
enum class SourceKind : std::uint8_t { Installation, System, Global, Repository, Override };

// The kind of a source; none for `EnvOverride`, which belongs to no kind.
std::optional<SourceKind> source_kind(Source source);

// The sources of a kind in the order they are combined: Global is `Git`
// then `User`, Repository `Local` then `Worktree`, Override `Env`, `Cli`,
// `Api`.
std::span<const Source> sources_of_kind(SourceKind kind);

// The sources read from files outside the repository, in combining order:
// `GitInstallation`, `System`, `Git`, `User`.
std::span<const Source> global_file_sources();

} // namespace zev::config
