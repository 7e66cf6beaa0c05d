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
//             return bytes.take_error();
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

    // The error, moved out, in the form any other `Result` is built from:
    // `return x.take_error();` hands a failure on to the caller.
    std::unexpected<error::Error> take_error() { return std::unexpected(std::move(this->error())); }
};

} // namespace zev
