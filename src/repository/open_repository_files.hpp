#pragma once

#include <memory>
#include <optional>
#include <string>

#include "config/file/file.hpp"
#include "error/result.hpp"
#include "odb/store/store.hpp"
#include "ref/store.hpp"
#include "repository/open_repository_config.hpp"
#include "repository/thread_safe_repository.hpp"

// The files an opened repository reads through besides its configuration:
// the references, the index and the object store with its replacements.
namespace zev::repository {

// The references as the repository's own configuration describes them, for
// the branch HEAD names; `open_repository_files` settles them from the whole
// configuration.
ref::RefStore seeded_references(const RepositoryLocation& location, const RepositoryConfig& config);

struct RepositoryFiles {
    ref::RefStore refs;
    // Absolute.
    std::string index_path;
    // Made absolute when the Git directory is.
    std::optional<std::string> worktree;
    std::shared_ptr<odb::Store> objects;
};

// The references with the modes of the whole configuration (`cache`), the
// index file, the worktree as the opened repository keeps it and the object
// store with its replacement pairs.
Result<RepositoryFiles> open_repository_files(ref::RefStore refs,
                                              std::optional<std::string> worktree,
                                              const config::File& whole, const Cache& cache,
                                              const RepositoryLocation& location,
                                              const odb::SlotCount& slots);

} // namespace zev::repository
