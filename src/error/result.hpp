#pragma once

#include <expected>

#include "error/error.hpp"

namespace zev {

template <class T> using Result = std::expected<T, error::Error>;

} // namespace zev
