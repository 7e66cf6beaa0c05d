#pragma once

#include <expected>
#include <utility>

#include "error/error.hpp"

namespace zev {

// The outcome of everything fallible above the typed leaf errors. A class
// rather than an alias so that the compiler refuses to see one dropped.
//
//     Result<Config> load(std::string_view path) {
//         auto bytes = read(path);
//         if (!bytes) {
//             return take_error(bytes);
//         }
//         return parse(*bytes);
//     }
template <class T> class [[nodiscard]] Result : public std::expected<T, error::Error> {
    using Base = std::expected<T, error::Error>;

  public:
    using Base::Base;
    using Base::operator=;

    // Accepts what the monadic operations of the base return.
    Result(Base base) : Base(std::move(base)) {}
};

// The error of a failed result (a `Result` or a typed leaf result), moved
// out in the form any result with that error type is built from:
// `return take_error(x);` hands the failure on to the caller.
template <class T, class E> std::unexpected<E> take_error(std::expected<T, E>& failed) {
    return std::unexpected(std::move(failed.error()));
}

} // namespace zev
