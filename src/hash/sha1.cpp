#include "hash/sha1.hpp"

#include <openssl/evp.h>

#include "error/panic.hpp"

namespace zev::hash {

Sha1Digest sha1(std::string_view bytes) {
    Sha1Digest digest{};
    unsigned int length = 0;
    // Fails only when libcrypto cannot allocate its context.
    int ok = EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha1(), nullptr);
    error::check_invariant(ok == 1 && length == digest.size(), "computing a SHA-1 digest");
    return digest;
}

void format_hex(std::span<const std::uint8_t> bytes, std::string& out) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    for (std::uint8_t byte : bytes) {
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
