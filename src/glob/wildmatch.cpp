/*
 * Matches a whole text against a glob pattern, byte by byte. wildmatch walks pattern and text in
 * step, hands sets to match_set and runs of stars to match_stars, and match_stars calls wildmatch
 * again for the rest of the pattern at each candidate position. The failure codes steer that
 * search: NoMatch lets an enclosing star try further on, Abort says more trying is pointless, and
 * AbortToDoubleStar says only stars that may cross "/" can still succeed. The helpers move the
 * caller's p and t by reference and leave them on the last byte consumed, since the loop steps
 * past it.
 */
#include "glob/wildmatch.hpp"

#include <cstddef>

namespace zev::glob {

namespace {

using Result = WildmatchResult;

constexpr std::size_t npos = std::string_view::npos;

struct Options {
    bool slash_sensitive;
    bool case_fold;

    // Folds ASCII capitals only. Pattern and text bytes both pass through here before they are
    // compared, and the unsigned result keeps bytes from 0x80 up in order within ranges.
    unsigned char fold(char byte) const {
        auto c = static_cast<unsigned char>(byte);
        if (case_fold && c >= 'A' && c <= 'Z') {
            return static_cast<unsigned char>(c - 'A' + 'a');
        }
        return c;
    }
};

bool is_upper(unsigned char c) {
    return c >= 'A' && c <= 'Z';
}
bool is_lower(unsigned char c) {
    return c >= 'a' && c <= 'z';
}
bool is_alpha(unsigned char c) {
    return is_upper(c) || is_lower(c);
}
bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool is_graph(unsigned char c) {
    return c >= 0x21 && c <= 0x7E;
}

unsigned char to_upper(unsigned char c) {
    return is_lower(c) ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// Whether `t` (already folded) belongs to the class with this name.
enum class ClassMatch { Yes, No, UnknownName };

// Class names are case-sensitive. An unknown name is reported apart from a plain miss, because
// match_set gives up on the whole pattern for it.
ClassMatch match_class(std::string_view name, unsigned char t, const Options& options) {
    bool member = false;
    if (name == "alnum") {
        member = is_alpha(t) || is_digit(t);
    } else if (name == "alpha") {
        member = is_alpha(t);
    } else if (name == "blank") {
        member = t == ' ' || t == '\t';
    } else if (name == "cntrl") {
        member = t < 0x20 || t == 0x7F;
    } else if (name == "digit") {
        member = is_digit(t);
    } else if (name == "graph") {
        member = is_graph(t);
    } else if (name == "lower") {
        member = is_lower(t);
    } else if (name == "print") {
        member = t >= 0x20 && t <= 0x7E;
    } else if (name == "punct") {
        member = is_graph(t) && !is_alpha(t) && !is_digit(t);
    } else if (name == "space") {
        member = t == ' ' || t == '\t' || t == '\n' || t == '\r';
    } else if (name == "upper") {
        // Folding has already turned capitals into lower case.
        member = is_upper(t) || (options.case_fold && is_lower(t));
    } else if (name == "xdigit") {
        member = is_digit(t) || (t >= 'a' && t <= 'f') || (t >= 'A' && t <= 'F');
    } else {
        return ClassMatch::UnknownName;
    }
    return member ? ClassMatch::Yes : ClassMatch::No;
}

// Matches the set that opens at pattern[p] ("[") against the folded text
// byte `t`. On `Match`, `p` is left on the closing "]".
Result match_set(std::string_view pattern, std::size_t& p, unsigned char t,
                 const Options& options) {
    ++p;
    // A set that never closes cannot match at any position, so this and the other premature ends
    // below return Abort rather than NoMatch.
    if (p == pattern.size()) {
        return Result::Abort;
    }
    bool negated = pattern[p] == '!' || pattern[p] == '^';
    if (negated) {
        ++p;
    }
    bool matched = false;
    // A "]" directly after the opening, or after the negation sign, is a member: "[]a]" matches
    // "]" or "a".
    bool first = true;
    // The previous single-byte member, folded: the low end of a range.
    bool has_previous = false;
    unsigned char previous = 0;
    for (;; ++p) {
        if (p == pattern.size()) {
            return Result::Abort;
        }
        char member = pattern[p];
        if (member == ']' && !first) {
            break;
        }
        first = false;
        if (member == '\\') {
            // An escaped byte is an ordinary member, even "]", and may also begin a range.
            ++p;
            if (p == pattern.size()) {
                return Result::Abort;
            }
            previous = options.fold(pattern[p]);
            has_previous = true;
            matched = matched || t == previous;
        } else if (member == '-' && has_previous && p + 1 < pattern.size() &&
                   pattern[p + 1] != ']') {
            // A "-" forms a range only between a single member and something other than the
            // closing "]", so in "[-a]" and "[a-]" it stands for itself.
            ++p;
            if (pattern[p] == '\\') {
                ++p;
                if (p == pattern.size()) {
                    return Result::Abort;
                }
            }
            unsigned char low = previous;
            unsigned char high = options.fold(pattern[p]);
            if (low <= t && t <= high) {
                matched = true;
            } else if (options.case_fold && is_lower(t)) {
                // Folding can turn a range upside down: "[Z-_]" becomes 'z' (122) to '_' (95),
                // which holds nothing. Comparing in upper case restores 90 to 95, so "z" matches
                // through 'Z' (90).
                unsigned char upper = to_upper(t);
                matched = matched || (to_upper(low) <= upper && upper <= to_upper(high));
            }
            // The end of a range cannot start another: "[a-c-e]" holds a to c, "-" and "e".
            has_previous = false;
        } else if (member == '[' && p + 1 < pattern.size() && pattern[p + 1] == ':') {
            std::size_t name_start = p + 2;
            std::size_t close = pattern.find(']', name_start);
            if (close == npos) {
                return Result::Abort;
            }
            // The first test covers "[[:]", where the ":" before the "]" is the one that opened
            // the name. Without it the length computed below would wrap around.
            if (close == name_start || pattern[close - 1] != ':') {
                // No ":]" before the next "]": the "[" is an ordinary member.
                previous = '[';
                has_previous = true;
                matched = matched || t == '[';
                continue;
            }
            std::string_view name = pattern.substr(name_start, close - 1 - name_start);
            ClassMatch in_class = match_class(name, t, options);
            if (in_class == ClassMatch::UnknownName) {
                return Result::Abort;
            }
            matched = matched || in_class == ClassMatch::Yes;
            has_previous = false;
            // Leaves p on the "]" of the class, and the loop steps to the next member.
            p = close;
        } else {
            previous = options.fold(member);
            has_previous = true;
            matched = matched || t == previous;
        }
    }
    // The equality covers both misses: no member matched in a plain set, or one matched in a
    // negated set. With slash sensitivity "/" is refused regardless, even by "[!a]" or "[/]".
    if (matched == negated || (options.slash_sensitive && t == '/')) {
        return Result::NoMatch;
    }
    return Result::Match;
}

// The run of stars that starts at pattern[p], matched against text from t.
// Either finished with a result, or not finished with `p` on the "/" after
// the run and `t` on the next "/" of the text, for the walk to consume both.
struct StarOutcome {
    bool finished;
    Result result;
};

StarOutcome match_stars(std::string_view pattern, std::string_view text, std::size_t& p,
                        std::size_t& t, WildmatchMode mode, std::uint32_t depth,
                        const Options& options) {
    std::size_t run_start = p;
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    bool has_next = p < pattern.size();
    bool match_slash = !options.slash_sensitive;
    // Two or more stars are special only as a whole path component. In "a**b" they act like a
    // single star when slashes matter.
    if (p - run_start >= 2 && options.slash_sensitive) {
        bool starts_component = run_start == 0 || pattern[run_start - 1] == '/';
        bool ends_component =
            !has_next || pattern[p] == '/' ||
            (pattern[p] == '\\' && p + 1 < pattern.size() && pattern[p + 1] == '/');
        if (starts_component && ends_component) {
            // "**/" may also match no directory at all: "a/**/b" matches "a/b".
            if (has_next && wildmatch(pattern.substr(p + 1), text.substr(t), mode, depth + 1) ==
                                Result::Match) {
                return {true, Result::Match};
            }
            // Any result but Match from the attempt above is dropped, and the search below lets
            // the stars take in directories.
            match_slash = true;
        }
    }
    if (!has_next) {
        // Trailing stars take the whole remainder unless a "/" they may not cross is in it: "a*"
        // fails on "ab/c", and only an outer "**" could still absorb that slash.
        if (match_slash || text.find('/', t) == npos) {
            return {true, Result::Match};
        }
        return {true, Result::AbortToDoubleStar};
    }
    if (!match_slash && pattern[p] == '/') {
        // A star that cannot cross "/" ends at the next one.
        std::size_t slash = text.find('/', t);
        if (slash == npos) {
            return {true, Result::Abort};
        }
        t = slash;
        return {false, Result::NoMatch};
    }
    // The run has been consumed, so this byte is never "*". Only a literal lets the loop below
    // skip ahead without a recursive call.
    unsigned char next = options.fold(pattern[p]);
    bool next_is_literal = next != '?' && next != '[' && next != '\\';
    std::string_view rest = pattern.substr(p);
    for (;;) {
        if (next_is_literal) {
            // Skip to where the literal after the stars can match.
            while (t < text.size()) {
                unsigned char c = options.fold(text[t]);
                if (c == next || (!match_slash && c == '/')) {
                    break;
                }
                ++t;
            }
            if (t == text.size() || options.fold(text[t]) != next) {
                // The literal was not found before the end of the text or a barring "/". For "*b"
                // on "xa/b" the skip stops at the slash, and an outer "**" may still get past it.
                return {true, match_slash ? Result::Abort : Result::AbortToDoubleStar};
            }
        }
        // Each turn lets the stars take one byte more: "*[ab]c" on "xac" fails at "xac", then
        // matches at "ac".
        Result result = wildmatch(rest, text.substr(t), mode, depth + 1);
        if (result == Result::NoMatch) {
            if (!match_slash && t < text.size() && text[t] == '/') {
                return {true, Result::AbortToDoubleStar};
            }
        } else if (!(result == Result::AbortToDoubleStar && match_slash)) {
            // Match, Abort and DepthLimit go straight up. AbortToDoubleStar ends a star bound by
            // "/", whereas one that may cross slashes absorbs it and continues.
            return {true, result};
        }
        ++t;
        if (t > text.size()) {
            return {true, Result::Abort};
        }
    }
}

} // namespace

WildmatchResult wildmatch(std::string_view pattern, std::string_view text, WildmatchMode mode,
                          std::uint32_t depth) {
    // Bounds the recursion, and so the stack. The separate code lets a caller tell giving up from
    // a real mismatch.
    if (depth >= wildmatch_depth_limit) {
        return Result::DepthLimit;
    }
    const Options options{.slash_sensitive = has_flag(mode, WildmatchMode::SlashSensitive),
                          .case_fold = has_flag(mode, WildmatchMode::CaseFold)};
    std::size_t t = 0;
    for (std::size_t p = 0; p < pattern.size(); ++p, ++t) {
        unsigned char p_ch = options.fold(pattern[p]);
        if (t == text.size() && p_ch != '*') {
            // Only stars can match nothing. This is Abort because an outer star that took more
            // would leave even less text for the rest.
            return Result::Abort;
        }
        // The 0 at the end of the text reaches only the star case, which does not use it.
        unsigned char t_ch = t < text.size() ? options.fold(text[t]) : 0;
        switch (p_ch) {
        case '\\':
            // A lone backslash at the end of the pattern escapes nothing and matches nothing.
            if (p + 1 == pattern.size()) {
                return Result::NoMatch;
            }
            ++p;
            if (options.fold(pattern[p]) != t_ch) {
                return Result::NoMatch;
            }
            break;
        case '?':
            if (options.slash_sensitive && t_ch == '/') {
                return Result::NoMatch;
            }
            break;
        case '[': {
            Result result = match_set(pattern, p, t_ch, options);
            if (result != Result::Match) {
                return result;
            }
            break;
        }
        case '*': {
            // If unfinished, p and t both rest on a "/", and the loop increment consumes the pair.
            StarOutcome outcome = match_stars(pattern, text, p, t, mode, depth, options);
            if (outcome.finished) {
                return outcome.result;
            }
            break;
        }
        default:
            if (p_ch != t_ch) {
                return Result::NoMatch;
            }
            break;
        }
    }
    // Leftover text is NoMatch, not Abort, so an enclosing star can take more: for "*a" on "aba",
    // the "a" first matches at 0 with text left over, then at 2 it reaches the end.
    return t == text.size() ? Result::Match : Result::NoMatch;
}

} // namespace zev::glob
