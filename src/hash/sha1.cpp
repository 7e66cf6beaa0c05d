#include "hash/sha1.hpp"

#include <bit>
#include <cstring>

namespace zev::hash {

namespace {

constexpr std::size_t kBlock = 64;

using State = std::array<std::uint32_t, 5>;

void compress(State& h, const std::uint8_t* block) {
    std::array<std::uint32_t, 80> w{};
    for (std::size_t i = 0; i < 16; ++i) {
        w[i] = std::uint32_t{block[4 * i]} << 24 | std::uint32_t{block[4 * i + 1]} << 16 |
               std::uint32_t{block[4 * i + 2]} << 8 | std::uint32_t{block[4 * i + 3]};
    }
    for (std::size_t i = 16; i < 80; ++i) {
        w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    }
    std::uint32_t a = h[0];
    std::uint32_t b = h[1];
    std::uint32_t c = h[2];
    std::uint32_t d = h[3];
    std::uint32_t e = h[4];
    for (std::size_t i = 0; i < 80; ++i) {
        std::uint32_t f = 0;
        std::uint32_t k = 0;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        std::uint32_t next = std::rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = std::rotl(b, 30);
        b = a;
        a = next;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

} // namespace

Sha1Digest sha1(std::string_view bytes) {
    State h{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t whole = bytes.size() / kBlock * kBlock;
    for (std::size_t at = 0; at < whole; at += kBlock) {
        compress(h, data + at);
    }
    // The tail, the 0x80 byte, zeros and the length in bits as a 64-bit
    // big-endian number fill one or two last blocks.
    std::array<std::uint8_t, 2 * kBlock> last{};
    const std::size_t tail = bytes.size() - whole;
    if (tail != 0) {
        std::memcpy(last.data(), data + whole, tail);
    }
    last[tail] = 0x80;
    const std::size_t blocks = tail + 1 + 8 > kBlock ? 2 : 1;
    const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
    for (std::size_t i = 0; i < 8; ++i) {
        last[blocks * kBlock - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    for (std::size_t block = 0; block < blocks; ++block) {
        compress(h, last.data() + block * kBlock);
    }
    Sha1Digest digest{};
    for (std::size_t i = 0; i < digest.size(); ++i) {
        digest[i] = static_cast<std::uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
    }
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
