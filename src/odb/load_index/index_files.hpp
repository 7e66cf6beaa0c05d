#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "error/result.hpp"
#include "hash/object_id.hpp"
#include "odb/multi_index/multi_index_file.hpp"

namespace zev::odb::load_index {

struct ModificationTime {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    friend bool operator==(const ModificationTime&, const ModificationTime&) = default;
};

// One pack index of an objects directory: the path of an ".idx" file, or a
// multi-pack-index standing for the index files it covers.
struct IndexFileEntry {
    std::variant<std::string, std::shared_ptr<const multi_index::MultiIndexFile>> index;
    ModificationTime mtime;
    std::uint64_t size = 0;
};

// The pack indexes in the "pack" directory of each of `objects_dirs`: every
// regular ".idx" file with a regular ".pack" beside it and, when
// `multi_index_kind` is given, a valid "multi-pack-index" of that kind in
// place of the files it covers; smallest first. A missing "pack" directory
// contributes nothing.
Result<std::vector<IndexFileEntry>>
collect_index_files(const std::vector<std::string>& objects_dirs,
                    std::optional<hash::HashKind> multi_index_kind,
                    std::optional<std::uint64_t> alloc_limit);

// The number of entries `collect_index_files` lists without a multi-pack-index
// kind, from the names and types of the pack directories' entries: no entry
// is built, and an entry's metadata is read only when its listed type does
// not tell. What sizes the slot table needs on every opening.
Result<std::size_t> count_index_files(const std::vector<std::string>& objects_dirs);

} // namespace zev::odb::load_index
