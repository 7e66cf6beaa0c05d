#pragma once

#include <optional>

#include "config/file/file.hpp"
#include "config_value/trust.hpp"
#include "error/result.hpp"
#include "repository/thread_safe_repository.hpp"

// The settings the opening reads, in its two stages.
namespace zev::repository {

// `core.bare` of the repository's own configuration; a bad value is
// ignored when lenient.
Result<std::optional<bool>> read_bare(const config::File& repository, bool lenient);

// What the repository's own configuration says before anything else is
// assembled: the format version, the object format and the extensions, with
// the refusals of extensions a version 0 repository must not carry.
Result<Cache> read_first_stage(const config::File& repository, bool lenient);

// `core.precomposeUnicode` of the repository's own configuration, its
// worktree's included; a bad value is false when lenient.
Result<bool> read_precompose(const config::File& repository, bool lenient);

// The settings read from the whole configuration; most see only the
// sections the filter admits.
Result<void> read_second_stage(const config::File& whole, const config::SectionFilter& filter,
                               bool lenient, Cache& cache);

// What the reference and object stores take from the whole configuration:
// the protect-Windows flag, the index file, the replacement prefix and the
// reduced-trust allocation limit. Their errors are the readers' own, not a
// failure to load the configuration. `trust` is the repository's final trust.
Result<void> read_store_settings(const config::File& whole, const config::SectionFilter& filter,
                                 bool lenient, config_value::Trust trust, Cache& cache);

} // namespace zev::repository
