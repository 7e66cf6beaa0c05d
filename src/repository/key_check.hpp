#pragma once

#include <string_view>

#include "error/result.hpp"

namespace zev::repository {

class Key;

// The check of `key`'s type alone: nothing, or the reason `value` fails,
// before `Key::validate` wraps it.
Result<void> check_value(const Key& key, std::string_view value);

} // namespace zev::repository
