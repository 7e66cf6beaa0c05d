#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "config/file/file.hpp"
#include "error/result.hpp"
#include "hash/object_id.hpp"
#include "repository/core_values.hpp"
#include "repository/key.hpp"

// The settings an opened repository reads from its configuration, one
// reader per setting. Which lookup each reader uses, whether the section
// filter applies and what the lenient flag does:
//
//   reader                     lookup                       filter  lenient: a bad value gives
//   core.bare (opening)        boolean_by_dotted_key        no      none
//   format version (opening)   newest "core" with a value   no      (not lenient)
//   objectFormat (opening)     newest "extensions" value    no      (not lenient)
//   relativeWorktrees          boolean by key               no      (not lenient)
//   boolean_by_key             boolean_by_dotted_key        no      the default
//   precomposeUnicode          boolean by key               no      false
//   read_log_all_ref_updates   boolean_by_dotted_key        no      none
//   read_abbrev                raw_value_by_key             no      none (applied by the opening)
//   read_refs_namespace        raw_value_filter             yes     none
//   read_disambiguate          raw_value_by_key             no      none
//   read_memory_limits         integer_by_dotted_key        yes     that key unset
//   read_compression_levels    raw_value_filter             yes     the next key, finally 1
//   read_shared_repository     sections_by_name, implicit   yes     Umask (applied by the opening)
//   protectWindows             boolean_filter               yes     false
//   indexFile                  raw_value_filter + check     yes     (not lenient)
//   read_replace_refs          boolean_filter, raw value    yes     as if useReplaceRefs were true
//   allocLimitIfReducedTrust   integer_by_key, Reduced only yes     16 MiB
namespace zev::repository {

struct MemoryLimits {
    std::optional<std::uint64_t> pack_cache_bytes;
    std::optional<std::uint64_t> delta_base_cache_limit;
    // 0: no object cache.
    std::uint64_t object_cache_bytes = 0;
    std::optional<std::uint64_t> alloc_limit;

    friend bool operator==(const MemoryLimits&, const MemoryLimits&) = default;
};

// The boolean `key` (named `dotted` as text) from the newest section that
// sets it, `fallback` when unset; a bad value is "Invalid boolean", or
// `fallback` when lenient.
Result<bool> boolean_by_key(const config::File& config, std::string_view dotted, const Key& key,
                            bool fallback, bool lenient);

Result<std::optional<ReflogMode>> read_log_all_ref_updates(const config::File& config,
                                                           bool lenient);

// `core.abbrev` bounded by the hex length of `kind`.
Result<std::optional<std::size_t>> read_abbrev(const config::File& config, hash::HashKind kind);

// The expanded namespace prefix, "refs/namespaces/a/" for "a".
Result<std::optional<std::string>> read_refs_namespace(const config::File& config, bool lenient,
                                                       const config::SectionFilter& filter);

Result<std::optional<ObjectKindHint>> read_disambiguate(const config::File& config, bool lenient);

Result<MemoryLimits> read_memory_limits(const config::File& config, bool lenient,
                                        const config::SectionFilter& filter);

// `core.looseCompression`, else `core.compression`, else 1.
Result<std::uint32_t> read_compression_levels(const config::File& config, bool lenient,
                                              const config::SectionFilter& filter);

Result<SharedRepositoryMode> read_shared_repository(const config::File& config,
                                                    const config::SectionFilter& filter);

// The prefix of replacement references, none when they are switched off.
Result<std::optional<std::string>> read_replace_refs(const config::File& config, bool lenient,
                                                     const config::SectionFilter& filter);

// The value of `key` in the newest section named like its section, without
// subsection, whose last occurrence of the key has a value.
std::optional<std::string> newest_value(const config::File& config, const Key& key);

} // namespace zev::repository
