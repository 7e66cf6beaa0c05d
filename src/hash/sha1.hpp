#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "error/error_object.hpp"

namespace zev::hash {

using Sha1Digest = std::array<std::uint8_t, 20>;

// Appends `bytes` as lower-case hexadecimal digits to `out`.
void format_hex(std::span<const std::uint8_t> bytes, std::string& out);

// The digest as 40 lower-case hexadecimal digits.
std::string format_sha1_hex(std::span<const std::uint8_t, 20> digest);
// Appends the 40 digits to `out`.
void format_sha1_hex(std::span<const std::uint8_t, 20> digest, std::string& out);

// What `sha1` reports for input that carries a known collision attack.
class Collision final : public error::ErrorObject {
  public:
    explicit Collision(const Sha1Digest& digest) : digest_(digest) {}

    const Sha1Digest& digest() const { return digest_; }

    void debug(error::Formatter& f) const override;
    void display(error::Formatter& f) const override;

  private:
    Sha1Digest digest_;
};

// The SHA-1 digest of `bytes`, or `Collision` when they carry a collision
// attack; the collision then holds the plain SHA-1 the attack aimed at, the
// digest its colliding twin shares.
std::expected<Sha1Digest, Collision> sha1(std::string_view bytes);

} // namespace zev::hash
