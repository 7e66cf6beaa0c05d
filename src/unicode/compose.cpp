/*
 * Brings text into composed form in up to three steps: an ASCII test, a quick check that reads the
 * code points without building anything, and, only on Maybe or No, a pass that decomposes each
 * code point and feeds the parts to a Composer. An empty optional means the input stands as it is,
 * even when that last pass ran and rebuilt the same text. On a code point beyond the BMP the text
 * entry point gives up, while the bytes one retries component by component.
 */
#include "unicode/compose.hpp"

#include "bstr/utf8.hpp"
#include "unicode/properties.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zev::unicode {

namespace {

constexpr char32_t hangul_syllable_base = 0xAC00;
constexpr char32_t hangul_syllable_last = 0xD7A3;
constexpr char32_t hangul_leading_base = 0x1100;
constexpr char32_t hangul_leading_last = 0x1112;
constexpr char32_t hangul_vowel_base = 0x1161;
constexpr char32_t hangul_vowel_last = 0x1175;
// One below the first trailing consonant, so that offset 0 can mean "no trailing consonant"; hence
// a count of 28 for 27 consonants.
constexpr char32_t hangul_trailing_base = 0x11A7;
constexpr char32_t hangul_trailing_first = 0x11A8;
constexpr char32_t hangul_trailing_last = 0x11C2;
constexpr char32_t hangul_vowel_count = 21;
constexpr char32_t hangul_trailing_count = 28;
constexpr char32_t hangul_per_leading = hangul_vowel_count * hangul_trailing_count;

constexpr char32_t first_beyond_bmp = 0x10000;

bool is_ascii(std::string_view bytes) {
    return std::ranges::all_of(bytes, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_hangul_syllable(char32_t c) {
    return c >= hangul_syllable_base && c <= hangul_syllable_last;
}

// What the quick check decided; `BeyondBmp` and `Invalid` leave the input as
// it is (bytes switch to composing piece by piece on `BeyondBmp`).
enum class Check { Yes, Maybe, No, BeyondBmp, Invalid };

// After a No: whether the rest of the text still leaves it as it is.
Check check_rest(std::string_view text, std::size_t offset) {
    for (std::size_t i = offset; i < text.size();) {
        bstr::Decoded d = bstr::decode_one(text, i);
        if (!d.valid) {
            return Check::Invalid;
        }
        if (d.code_point >= first_beyond_bmp) {
            return Check::BeyondBmp;
        }
        i += d.length;
    }
    return Check::No;
}

Check quick_check(std::string_view text) {
    std::uint8_t last_class = 0;
    bool maybe = false;
    for (std::size_t i = 0; i < text.size();) {
        bstr::Decoded d = bstr::decode_one(text, i);
        if (!d.valid) {
            return Check::Invalid;
        }
        i += d.length;
        char32_t c = d.code_point;
        if (c < 0x80) {
            last_class = 0;
            continue;
        }
        if (c >= first_beyond_bmp) {
            return Check::BeyondBmp;
        }
        std::uint8_t combining = combining_class(c);
        QuickCheck property = nfc_quick_check(c);
        // A mark whose class is lower than that of the mark before it is out of canonical order:
        // U+0301 (230) followed by U+0323 (220) gives No. Class 0 is exempt because a starter
        // begins a new sequence.
        if ((last_class > combining && combining != 0) || property == QuickCheck::No) {
            return check_rest(text, i);
        }
        // Only recorded, since a later code point can still turn the answer into No, BeyondBmp or
        // Invalid.
        maybe = maybe || property == QuickCheck::Maybe;
        last_class = combining;
    }
    return maybe ? Check::Maybe : Check::Yes;
}

std::optional<char32_t> composite_of(char32_t starter, char32_t c) {
    if (starter >= hangul_leading_base && starter <= hangul_leading_last &&
        c >= hangul_vowel_base && c <= hangul_vowel_last) {
        // Syllables are laid out by leading consonant, then vowel, then trailing consonant: U+1112
        // with U+1161 gives 0xAC00 + (18 * 21 + 0) * 28 = U+D558.
        return hangul_syllable_base +
               ((starter - hangul_leading_base) * hangul_vowel_count + (c - hangul_vowel_base)) *
                   hangul_trailing_count;
    }
    // Only a syllable without a trailing consonant, one at a multiple of 28 from the base, can
    // take one: U+D558 with U+11AB gives U+D55C.
    if (c >= hangul_trailing_first && c <= hangul_trailing_last && is_hangul_syllable(starter) &&
        (starter - hangul_syllable_base) % hangul_trailing_count == 0) {
        return starter + (c - hangul_trailing_base);
    }
    return primary_composite(starter, c);
}

// Composes code points as they are fed, without reordering marks.
class Composer {
  public:
    explicit Composer(std::size_t capacity) { code_points_.reserve(capacity); }

    // Appends `c`, or composes it into the current starter; tells which.
    bool feed(char32_t c) {
        if (c < 0x80) {
            starter_ = code_points_.size();
            last_class_ = 0;
            code_points_.push_back(c);
            return false;
        }
        std::uint8_t combining = combining_class(c);
        // last_class_ is the highest class among the marks left uncomposed since the starter. A
        // mark of the same or a higher class blocks c from reaching the starter, and any such mark
        // blocks a following starter, whose class is 0.
        if (starter_ && (last_class_ == 0 || last_class_ < combining)) {
            if (auto composite = composite_of(code_points_[*starter_], c)) {
                // The absorbed mark leaves last_class_ alone: it no longer stands between the
                // starter and what follows.
                code_points_[*starter_] = *composite;
                return true;
            }
        }
        if (combining != 0) {
            // Marks stay in input order, so the maximum is kept: after 230 and then 220, another
            // mark of class 230 is still blocked.
            last_class_ = std::max(last_class_, combining);
        } else {
            starter_ = code_points_.size();
            last_class_ = 0;
        }
        code_points_.push_back(c);
        return false;
    }

    const std::vector<char32_t>& code_points() const { return code_points_; }

  private:
    std::vector<char32_t> code_points_;
    std::optional<std::size_t> starter_;
    std::uint8_t last_class_ = 0;
};

bool same_code_points(std::string_view text, const std::vector<char32_t>& code_points) {
    std::size_t index = 0;
    for (std::size_t i = 0; i < text.size(); ++index) {
        bstr::Decoded d = bstr::decode_one(text, i);
        // The index test comes first so that a shorter composed sequence is never read past its
        // end.
        if (index == code_points.size() || code_points[index] != d.code_point) {
            return false;
        }
        i += d.length;
    }
    return index == code_points.size();
}

// Decomposes and recomposes valid UTF-8 whose code points all lie in the
// Basic Multilingual Plane.
std::optional<std::string> decompose_and_compose(std::string_view text) {
    Composer composer(text.size());
    bool changed = false;
    for (std::size_t i = 0; i < text.size();) {
        bstr::Decoded d = bstr::decode_one(text, i);
        i += d.length;
        char32_t c = d.code_point;
        if (c < 0x80) {
            composer.feed(c);
        } else if (is_hangul_syllable(c)) {
            // Splits the syllable by arithmetic: for U+D55C, s is 10588, so the leading index is
            // 10588 / 588 = 18, the vowel index 4 / 28 = 0 and the trailing index 10588 % 28 = 4.
            char32_t s = c - hangul_syllable_base;
            composer.feed(hangul_leading_base + s / hangul_per_leading);
            composer.feed(hangul_vowel_base + (s % hangul_per_leading) / hangul_trailing_count);
            if (s % hangul_trailing_count != 0) {
                composer.feed(hangul_trailing_base + s % hangul_trailing_count);
            }
            changed = true;
        } else if (auto parts = canonical_decomposition(c); !parts.empty()) {
            bool composed = false;
            for (char32_t part : parts) {
                // feed must stay on the left of ||, or short-circuiting would skip the parts after
                // the first one that composes.
                composed = composer.feed(part) || composed;
            }
            changed = changed || composed || parts.size() > 1 || parts[0] != c;
        } else {
            changed = composer.feed(c) || changed;
        }
    }
    // changed only says that the text may differ: a precomposed letter is split and usually
    // rebuilt as it was, so the comparison decides whether there is a new string to return.
    if (!changed || same_code_points(text, composer.code_points())) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(text.size());
    for (char32_t c : composer.code_points()) {
        bstr::append_utf8(out, c);
    }
    return out;
}

// Composes each "/"-terminated piece on its own, so that the pieces holding
// a code point beyond the Basic Multilingual Plane stay as they are.
std::optional<std::string> compose_piecewise(std::string_view bytes) {
    std::optional<std::string> out;
    for (std::size_t start = 0; start < bytes.size();) {
        // "/" is ASCII and never occurs inside a multi-byte UTF-8 sequence, so the cuts fall
        // between code points. "a/b" gives "a/" and "b"; with the slash kept in its piece, joining
        // the pieces restores the path.
        std::size_t slash = bytes.find('/', start);
        std::size_t end = slash == std::string_view::npos ? bytes.size() : slash + 1;
        std::string_view piece = bytes.substr(start, end - start);
        if (auto composed = compose_to_nfc(piece)) {
            if (!out) {
                out.emplace();
                out->reserve(bytes.size());
                // Output starts at the first piece that changes, so everything before it is copied
                // in one go; later unchanged pieces are appended as they are.
                out->append(bytes.substr(0, start));
            }
            out->append(*composed);
        } else if (out) {
            out->append(piece);
        }
        start = end;
    }
    return out;
}

} // namespace

std::optional<std::string> compose_to_nfc(std::string_view text) {
    if (is_ascii(text)) {
        return std::nullopt;
    }
    switch (quick_check(text)) {
    case Check::Maybe:
    case Check::No:
        return decompose_and_compose(text);
    case Check::Yes:
    case Check::BeyondBmp:
    case Check::Invalid:
        break;
    }
    return std::nullopt;
}

std::optional<std::string> compose_bytes_to_nfc(std::string_view bytes) {
    // Validity is settled for the whole input first, so one bad byte in any component leaves all
    // of them unchanged.
    if (is_ascii(bytes) || !bstr::is_valid_utf8(bytes)) {
        return std::nullopt;
    }
    switch (quick_check(bytes)) {
    case Check::Maybe:
    case Check::No:
        return decompose_and_compose(bytes);
    case Check::BeyondBmp:
        return compose_piecewise(bytes);
    case Check::Yes:
    case Check::Invalid:
        break;
    }
    return std::nullopt;
}

} // namespace zev::unicode
