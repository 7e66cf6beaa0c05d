#pragma once

#include <concepts>
#include <memory>
#include <source_location>
#include <type_traits>
#include <vector>

#include "error/error.hpp"
#include "error/error_object.hpp"

namespace zev::error {

template <class E>
concept ErrorType = std::derived_from<std::remove_cvref_t<E>, ErrorObject>;

// One node of an error report under construction.
struct Frame {
    std::unique_ptr<ErrorObject> error;
    std::source_location location;
    std::vector<Frame> children;
};

// An error report under construction: a tree of frames, finished into an
// `Error` by `into_error`.
class Exn {
  public:
    template <ErrorType E>
    explicit Exn(E&& error, std::source_location location = std::source_location::current())
        : Exn(std::make_unique<std::remove_cvref_t<E>>(std::forward<E>(error)), location) {}

    Exn(std::unique_ptr<ErrorObject> error, std::source_location location);

    // A new root frame for `error` with the old root as its only child.
    template <ErrorType E>
    Exn raise(E&& error, std::source_location location = std::source_location::current()) && {
        return std::move(*this).raise_boxed(
            std::make_unique<std::remove_cvref_t<E>>(std::forward<E>(error)), location);
    }
    Exn raise_boxed(std::unique_ptr<ErrorObject> error, std::source_location location) &&;

    // Adds a further lower failure under the root frame.
    void add_child(Exn child);

    Error into_error() &&;

    const Frame& root() const { return *root_; }

  private:
    std::unique_ptr<Frame> root_;
};

// The usual shape: `message` raised over `lower`, both at the caller's location.
template <ErrorType M, ErrorType L>
Error raise_over(M&& message, L&& lower,
                 std::source_location location = std::source_location::current()) {
    return Exn(std::forward<L>(lower), location)
        .raise(std::forward<M>(message), location)
        .into_error();
}

// A one-frame error at the caller's location.
template <ErrorType E>
Error make_error(E&& error, std::source_location location = std::source_location::current()) {
    return Exn(std::forward<E>(error), location).into_error();
}

} // namespace zev::error
