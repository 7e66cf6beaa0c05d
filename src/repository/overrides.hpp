#pragma once

#include <optional>
#include <span>
#include <string>

#include "config/file/file.hpp"
#include "error/result.hpp"

namespace zev::repository {

// Appends `name` = `value` (none: without "=") to the newest section of
// `key`'s section and subsection, or to a new one at the end.
Result<void> push_split_key(config::File& file, const config::DottedKey& key,
                            std::optional<std::string_view> value);

// "key=value" overrides of the source `Cli` or `Api` appended to `whole` as
// one file: the key split at its first and last dots, key and value trimmed
// of white space, a key without "=" set without a value. Any failure is
// raised under "<source> configuration overrides at open or init time could
// not be applied."; `whole` is then unchanged.
Result<void> apply_overrides(config::File& whole, std::span<const std::string> overrides,
                             config::Source source);

} // namespace zev::repository
