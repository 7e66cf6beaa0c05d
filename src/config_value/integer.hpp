#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error/message.hpp"
#include "error/result.hpp"

namespace zev::config_value {

// The unit after a Git integer: k, m or g in either case.
enum class Suffix : std::uint8_t { Kibi, Mebi, Gibi };

// A Git integer as written: a value and an optional unit suffix.
struct Integer {
    std::int64_t value = 0;
    std::optional<Suffix> suffix;

    static Result<Integer> try_from(std::string_view bytes);

    // The value multiplied by the suffix, or nothing when that leaves the
    // range the suffix allows.
    std::optional<std::int64_t> scaled() const;

    // Parses `bytes` and scales the result by its suffix.
    static Result<std::int64_t> to_decimal(std::string bytes);

    friend bool operator==(const Integer&, const Integer&) = default;
};

// `Integer::to_decimal` without taking the bytes.
Result<std::int64_t> integer_from_value(std::string_view bytes);

// A scaled integer that must not be negative.
Result<std::size_t> integer_to_usize(std::string_view bytes);

// Sets the attribute "input" to `bytes`, replacing an earlier one.
error::Message attach_input(error::Message message, std::string_view bytes);

} // namespace zev::config_value
