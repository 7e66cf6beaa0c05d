#pragma once

#include <optional>
#include <string_view>

namespace zev::server {

// When `root`'s components are a prefix of `path`'s, the bytes of `path`
// after them without separators at either end (empty when the two are the
// same directory). Components compare byte for byte, whatever the
// filesystem's case rules: a sibling whose name differs only in case is
// another directory.
std::optional<std::string_view> strip_root(std::string_view path, std::string_view root);

} // namespace zev::server
