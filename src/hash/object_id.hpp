#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "error/result.hpp"

namespace zev::hash {

// The kind of object hash; `Sha1` is a repository's default.
enum class HashKind : std::uint8_t { Sha1, Sha256 };

constexpr std::size_t digest_length(HashKind kind) {
    return kind == HashKind::Sha1 ? 20 : 32;
}
constexpr std::size_t hex_length(HashKind kind) {
    return digest_length(kind) * 2;
}

// An object name: a kind and a digest of that kind's length. Ordered by kind,
// then by digest bytes.
class ObjectId {
  public:
    // The all-zero id of `kind`.
    static ObjectId null(HashKind kind) { return ObjectId(kind); }

    // Exactly 40 or 64 hexadecimal digits of either case; the length decides
    // the kind. Nothing is trimmed.
    static Result<ObjectId> from_hex(std::string_view hex);

    HashKind kind() const { return kind_; }
    std::span<const std::uint8_t> digest() const { return {bytes_.data(), digest_length(kind_)}; }
    bool is_null() const;

    // Lower-case digits.
    std::string to_hex() const;

    friend bool operator==(const ObjectId&, const ObjectId&) = default;
    friend std::strong_ordering operator<=>(const ObjectId& a, const ObjectId& b);

  private:
    explicit ObjectId(HashKind kind) : kind_(kind) {}

    HashKind kind_;
    // Bytes beyond the kind's length stay zero, so defaulted equality holds.
    std::array<std::uint8_t, 32> bytes_{};
};

} // namespace zev::hash
