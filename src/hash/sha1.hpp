#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "error/error_object.hpp"

namespace zev::hash {

using Sha1Digest = std::array<std::uint8_t, 20>;

// The SHA-1 digest of `bytes`. Plain SHA-1 of our own, without collision
// detection (none is packaged for Debian): it never reports `Collision`.
// That is acceptable because only paths are ever digested here. Our own
// because libcrypto, shared or static, costs every process start more than
// this whole component.
Sha1Digest sha1(std::string_view bytes);

// Appends `bytes` as lower-case hexadecimal digits to `out`.
void format_hex(std::span<const std::uint8_t> bytes, std::string& out);

// The digest as 40 lower-case hexadecimal digits.
std::string format_sha1_hex(std::span<const std::uint8_t, 20> digest);
// Appends the 40 digits to `out`.
void format_sha1_hex(std::span<const std::uint8_t, 20> digest, std::string& out);

// What a collision-detecting hasher reports for a crafted input. Kept for the
// interface; the hasher above never raises it.
class Collision final : public error::ErrorObject {
  public:
    explicit Collision(const Sha1Digest& digest) : digest_(digest) {}

    const Sha1Digest& digest() const { return digest_; }

    void debug(error::Formatter& f) const override;
    void display(error::Formatter& f) const override;

  private:
    Sha1Digest digest_;
};

} // namespace zev::hash
