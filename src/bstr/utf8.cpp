/*
 * Decodes and encodes UTF-8 by hand. Validation and the lossy conversion both walk the input
 * through `decode_one`, stepping by the length it returns; as that is at least 1 even for bad
 * bytes, the walks always end.
 */
#include "bstr/utf8.hpp"

namespace zev::bstr {

namespace {

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

} // namespace

// `offset` must lie inside `bytes`, as the lead byte is read without a check. The lead byte gives
// the number of bytes to follow and the top bits of the value.
Decoded decode_one(std::string_view bytes, std::size_t offset) {
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[offset + i]); };
    std::size_t available = bytes.size() - offset;
    unsigned char lead = at(0);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    std::size_t needed = 0;
    char32_t value = 0;
    // Bounds of the second byte follow the well-formed table, so overlong
    // forms and surrogates are rejected at the earliest byte.
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        value = lead & 0x0F;
        // E0 80 would be an overlong form, ED A0 starts a surrogate, and below F0 90 is overlong
        // while F4 90 passes U+10FFFF.
        if (lead == 0xE0) {
            second_low = 0xA0;
        } else if (lead == 0xED) {
            second_high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        value = lead & 0x07;
        if (lead == 0xF0) {
            second_low = 0x90;
        } else if (lead == 0xF4) {
            second_high = 0x8F;
        }
    } else {
        // A stray continuation byte, C0, C1 or anything from F5 up cannot start a character.
        return {0, 1, false};
    }
    for (std::size_t i = 1; i <= needed; ++i) {
        if (i >= available) {
            return {0, i, false};
        }
        unsigned char byte = at(i);
        bool in_range =
            i == 1 ? (byte >= second_low && byte <= second_high) : is_continuation(byte);
        if (!in_range) {
            // The offending byte is not consumed, as it may start a character: E2 82 41 fails with
            // length 2 and the 41 is decoded next.
            return {0, i, false};
        }
        // Each continuation byte adds six bits: E2 82 AC goes 2, 0x82, 0x20AC.
        value = (value << 6) | (byte & 0x3F);
    }
    return {value, needed + 1, true};
}

bool is_valid_utf8(std::string_view bytes) {
    return !first_invalid_utf8(bytes).has_value();
}

std::optional<std::size_t> first_invalid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        Decoded d = decode_one(bytes, i);
        if (!d.valid) {
            return i;
        }
        i += d.length;
    }
    return std::nullopt;
}

// Expects a scalar value: surrogates and numbers above U+10FFFF are not refused here.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string to_lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        Decoded d = decode_one(bytes, i);
        if (d.valid) {
            out.append(bytes.substr(i, d.length));
        } else {
            // U+FFFD takes three bytes, so the result can outgrow the space reserved.
            out.append("\xEF\xBF\xBD");
        }
        i += d.length;
    }
    return out;
}

} // namespace zev::bstr
