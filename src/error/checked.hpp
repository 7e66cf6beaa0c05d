#pragma once

#include <expected>
#include <utility>

namespace zev::error {

// A value or the error `E` met on the way. A class rather than an alias so
// that the compiler refuses to see one dropped.
template <class T, class E> class [[nodiscard]] Checked : public std::expected<T, E> {
    using Base = std::expected<T, E>;

  public:
    using Base::Base;
    using Base::operator=;

    // Accepts what the monadic operations of the base return.
    Checked(Base base) : Base(std::move(base)) {}
};

} // namespace zev::error
