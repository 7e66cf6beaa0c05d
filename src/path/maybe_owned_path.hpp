#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace zev::path {

// The result of an operation that returns its input unchanged without
// copying it, or a new path. A borrowed result views the caller's input and
// lives no longer than it.
class MaybeOwnedPath {
  public:
    static MaybeOwnedPath borrowed(std::string_view input) { return MaybeOwnedPath(input); }
    static MaybeOwnedPath owned(std::string path) { return MaybeOwnedPath(std::move(path)); }

    bool is_borrowed() const { return std::holds_alternative<std::string_view>(value_); }

    std::string_view view() const {
        if (const auto* input = std::get_if<std::string_view>(&value_)) {
            return *input;
        }
        return std::get<std::string>(value_);
    }

    std::string into_string() && {
        if (auto* path = std::get_if<std::string>(&value_)) {
            return std::move(*path);
        }
        return std::string(std::get<std::string_view>(value_));
    }

  private:
    explicit MaybeOwnedPath(std::string_view input) : value_(input) {}
    explicit MaybeOwnedPath(std::string path) : value_(std::move(path)) {}

    std::variant<std::string_view, std::string> value_;
};

} // namespace zev::path
