/*
 * Computes SHA-1 digests with a library that also detects collision attacks, and writes digests as
 * lower-case hexadecimal. Input that trips the detection comes back as a `Collision` error
 * carrying the digest, and its debug text prints that digest through the same formatter.
 */
#include "hash/sha1.hpp"

// The library's header uses size_t without declaring it.
#include <cstddef>

#include <sha1.h>

namespace zev::hash {

std::expected<Sha1Digest, Collision> sha1(std::string_view bytes) {
    SHA1_CTX context;
    SHA1DCInit(&context);
    // Without the hardened re-hash a detected attack yields the true SHA-1,
    // which is what the collision names.
    SHA1DCSetSafeHash(&context, 0);
    SHA1DCUpdate(&context, bytes.data(), bytes.size());
    Sha1Digest digest{};
    // The digest is filled in before the detection result is returned, so it can be handed to
    // `Collision`.
    if (SHA1DCFinal(digest.data(), &context) != 0) {
        return std::unexpected(Collision(digest));
    }
    return digest;
}

void format_hex(std::span<const std::uint8_t> bytes, std::string& out) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    for (std::uint8_t byte : bytes) {
        // The upper four bits go first: 0xa3 appends "a", then "3".
        out.push_back(kDigits[byte >> 4]);
        out.push_back(kDigits[byte & 0x0F]);
    }
}

void format_sha1_hex(std::span<const std::uint8_t, 20> digest, std::string& out) {
    format_hex(digest, out);
}

std::string format_sha1_hex(std::span<const std::uint8_t, 20> digest) {
    std::string out;
    out.reserve(40);
    format_sha1_hex(digest, out);
    return out;
}

void Collision::display(error::Formatter& f) const {
    f.write("SHA-1 collision attack detected; digest is the colliding one");
}

void Collision::debug(error::Formatter& f) const {
    // `alternate` picks the form spread over several lines. The digits are appended straight to
    // `f.out`, so they must come between the two writes.
    if (f.alternate) {
        f.write("Collision {\n    digest: Digest(");
        format_sha1_hex(digest_, f.out);
        f.write("),\n}");
    } else {
        f.write("Collision { digest: Digest(");
        format_sha1_hex(digest_, f.out);
        f.write(") }");
    }
}

} // namespace zev::hash
