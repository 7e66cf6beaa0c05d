#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "config_value/reflog_mode.hpp"
#include "config_value/shared_repository_mode.hpp"
#include "error/result.hpp"

// The typed values of the `core` keys and the parsers that both the keys'
// checks and the readers at open use.
namespace zev::repository {

class Key;

// The reference store keeps these two as well, so they live below it.
using config_value::ReflogMode;
using config_value::SharedRepositoryMode;

// `core.repositoryFormatVersion`: 0 or 1.
struct RepositoryFormatVersion {
    std::uint8_t number = 0;

    // An integer read of the key: none when unset; "Invalid repository
    // format version" over a failed read; any number but 0 and 1
    // unsupported (class Unsupported above 1).
    static Result<std::optional<RepositoryFormatVersion>>
    parse(Result<std::optional<std::int64_t>> read);

    friend bool operator==(RepositoryFormatVersion, RepositoryFormatVersion) = default;
};

// `core.disambiguate`.
enum class ObjectKindHint : std::uint8_t { Commit, Committish, Tree, Treeish, Blob };

// A boolean read of `core.logAllRefUpdates`; a read that failed on "always"
// in any ASCII case is `Always`.
Result<std::optional<ReflogMode>> parse_reflog_mode(Result<std::optional<bool>> read);

// An integer read of `key` (one of the compression keys): -1 is 6, 0 to 9
// themselves, anything else "Invalid compression level".
Result<std::optional<std::uint32_t>>
parse_compression_level(const Key& key, Result<std::optional<std::int64_t>> read);

// `core.abbrev` bounded by the hex length of object ids: none for "auto",
// `hex_length` for a false boolean, else a number from 4 to `hex_length`.
Result<std::optional<std::size_t>> parse_abbrev(std::string_view value, std::size_t hex_length);

// `core.sharedRepository`: a word, an octal mode or a boolean.
Result<SharedRepositoryMode> parse_shared_repository(std::string_view value);

// `core.disambiguate`: none for "none".
Result<std::optional<ObjectKindHint>> parse_disambiguate(std::string_view value);

} // namespace zev::repository
