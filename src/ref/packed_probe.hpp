#pragma once

#include <string>
#include <string_view>

// A look into "packed-refs" that does not read it whole.
namespace zev::ref {

// Whether the packed-refs file at `path` may hold a reference whose name
// starts with `prefix`. A sorted file is searched with a few small reads;
// false only when such a file has no such name or there is no file. Any
// doubt (an unsorted file, a read failure, an odd line) answers true, so
// that the caller reads the file the ordinary way and reports its faults.
bool packed_refs_may_hold(const std::string& path, std::string_view prefix);

} // namespace zev::ref
