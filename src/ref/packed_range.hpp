#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "hash/object_id.hpp"

// Reading the records under one name prefix from a sorted "packed-refs"
// without reading the whole file: a large file is read in full only when
// nothing else will do.
namespace zev::ref {

// The bytes of a sorted packed-refs file from where a search for the prefix
// starts to the first record that parses and lies beyond the prefix: what an
// iteration of the whole buffer under that prefix visits, lines that do not
// parse included.
struct PackedRange {
    std::string records;
};

// The range of `prefix` in the packed-refs file at `path`, found with the
// same binary search the whole buffer uses, over positioned reads. An absent
// file gives an empty range. None when the file must be read whole the
// ordinary way: it is not sorted, its header does not parse, it cannot be
// read here, or its lines are too long to search cheaply; the ordinary read
// then reports any fault.
std::optional<PackedRange> read_packed_range(const std::string& path, hash::HashKind kind,
                                             std::string_view prefix);

} // namespace zev::ref
