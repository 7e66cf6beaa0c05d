/*
 * Turns hexadecimal text into a kind and digest bytes and back, and orders the results. Parsing
 * takes the kind from the text's length before it reads a digit, and that kind sets how many bytes
 * are filled, so a 20-byte id keeps the zero tail it was built with.
 */
#include "hash/object_id.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "error/message.hpp"
#include "hash/sha1.hpp"
#include "utils/hex.hpp"

namespace zev::hash {

Result<ObjectId> ObjectId::from_hex(std::string_view hex) {
    HashKind kind = HashKind::Sha1;
    if (hex.size() == hex_length(HashKind::Sha1)) {
        kind = HashKind::Sha1;
    } else if (hex.size() == hex_length(HashKind::Sha256)) {
        kind = HashKind::Sha256;
    } else {
        return std::unexpected(
            error::Message(
                fmt::format("A hash sized {} hexadecimal characters is invalid", hex.size()))
                .into_validation_error());
    }
    ObjectId id(kind);
    bool valid = true;
    // The length check above guarantees two digits per byte: for 40 digits `i` ends at 19 and
    // reads indexes 38 and 39.
    for (std::size_t i = 0; i < digest_length(kind); ++i) {
        auto high = utils::kHexHigh[static_cast<std::uint8_t>(hex[2 * i])];
        auto low = utils::kHexLow[static_cast<std::uint8_t>(hex[2 * i + 1])];
        // A bad digit only clears `valid`; the loop runs on and the half-built id is dropped after
        // it.
        valid = valid && high != utils::kNotHex && low != utils::kNotHex;
        // No shift here, so `kHexHigh` has to hold each value already in the upper four bits: "a3"
        // gives 0xa0 | 0x03 = 0xa3.
        id.bytes_[i] = static_cast<std::uint8_t>(high | low);
    }
    if (!valid) {
        return std::unexpected(
            error::Message("Invalid character encountered").into_validation_error());
    }
    return id;
}

bool ObjectId::is_null() const {
    return std::ranges::all_of(digest(), [](std::uint8_t byte) { return byte == 0; });
}

std::string ObjectId::to_hex() const {
    std::string out;
    out.reserve(hex_length(kind_));
    format_hex(digest(), out);
    return out;
}

std::strong_ordering operator<=>(const ObjectId& a, const ObjectId& b) {
    if (a.kind_ != b.kind_) {
        // Digests of different length are not compared: each SHA-1 id sorts before each SHA-256
        // id, whatever the bytes.
        return a.kind_ <=> b.kind_;
    }
    auto x = a.digest();
    auto y = b.digest();
    return std::lexicographical_compare_three_way(x.begin(), x.end(), y.begin(), y.end());
}

} // namespace zev::hash
