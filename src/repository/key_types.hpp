#pragma once

#include <cstdint>
#include <optional>

#include "error/result.hpp"
#include "repository/key.hpp"

namespace zev::repository {

// Every value passes, bytes that are not UTF-8 included.
class AnyValueKey final : public Key {
  public:
    using Key::Key;

  protected:
    Result<void> check(std::string_view value) const override;
};

// A Git boolean.
class BooleanKey final : public Key {
  public:
    using Key::Key;

    // A boolean lookup of this key with a failure turned into "Invalid
    // boolean" naming the key, raised over the parse error.
    Result<std::optional<bool>> enrich_error(Result<std::optional<bool>> lookup) const;

  protected:
    Result<void> check(std::string_view value) const override;
};

// A Git integer, optionally with a k, m or g suffix, not negative once scaled.
class UnsignedIntegerKey final : public Key {
  public:
    using Key::Key;

    // An integer lookup of this key as an unsigned number: a failed lookup,
    // and a negative value (carried in "input"), become "Could not parse an
    // unsigned integer" naming the key.
    Result<std::optional<std::uint64_t>>
    try_into_unsigned(Result<std::optional<std::int64_t>> lookup) const;

  protected:
    Result<void> check(std::string_view value) const override;
};

} // namespace zev::repository
