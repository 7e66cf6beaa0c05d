#pragma once

#include <expected>
#include <utility>

#include "error/checked.hpp"
#include "error/error.hpp"

namespace zev {

// The outcome of everything fallible above the typed leaf errors; dropping
// one is refused by the compiler.
//
//     Result<Config> load(std::string_view path) {
//         auto bytes = read(path);
//         if (!bytes) {
//             return take_error(bytes);
//         }
//         return parse(*bytes);
//     }
template <class T> using Result = error::Checked<T, error::Error>;

// The error of a failed result (a `Result` or a typed leaf result), moved
// out in the form any result with that error type is built from:
// `return take_error(x);` hands the failure on to the caller.
template <class T, class E> std::unexpected<E> take_error(std::expected<T, E>& failed) {
    return std::unexpected(std::move(failed.error()));
}

} // namespace zev
