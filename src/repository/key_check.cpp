/*
 * Decides whether a text is acceptable for a key by switching on the key's type. Word lists are
 * compared directly, some types take a special word or a boolean, and the rest go to the parser
 * that also reads the value elsewhere, with the parsed result thrown away. A failure comes back as
 * the bare reason, and `Key::validate` puts the key's own name on top of it.
 */
#include "repository/key_check.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "bstr/utf8.hpp"
#include "config_value/boolean.hpp"
#include "config_value/integer.hpp"
#include "error/error_object.hpp"
#include "error/exn.hpp"
#include "error/panic.hpp"
#include "error/result.hpp"
#include "error/value.hpp"
#include "repository/core_values.hpp"
#include "repository/key.hpp"
#include "repository/key_error.hpp"
#include "repository/reference_values.hpp"
#include "repository/tree.hpp"

namespace zev::repository {

namespace {

// The words a key type accepts, byte for byte.
constexpr std::array<std::string_view, 3> kEndOfLineWords = {"lf", "crlf", "native"};
constexpr std::array<std::string_view, 2> kCheckStatWords = {"minimal", "default"};
constexpr std::array<std::string_view, 5> kProxyAuthWords = {"anyauth", "basic", "digest",
                                                             "negotiate", "ntlm"};
constexpr std::array<std::string_view, 2> kHttpVersionWords = {"HTTP/2", "HTTP/1.1"};
constexpr std::array<std::string_view, 9> kSslVersionWords = {
    "", "default", "tlsv1", "sslv2", "sslv3", "tlsv1.0", "tlsv1.1", "tlsv1.2", "tlsv1.3"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& words, std::string_view value) {
    // The comparison is exact and respects case: "HTTP/2" is found in its list, "http/2" is not.
    return std::find(words.begin(), words.end(), value) != words.end();
}

// Reduces a parser's result to success or failure, so that validation accepts just what the parser
// accepts.
template <class T> Result<void> passes(Result<T> parsed) {
    if (!parsed) {
        return take_error(parsed);
    }
    return {};
}

// `text` naming `named` with the value in "input", without a cause.
Result<void> word_error(const Key& named, std::string_view text, std::string_view value,
                        std::source_location loc = std::source_location::current()) {
    // `named` is the key the message reports. `check_value` passes a fixed key for each word type,
    // while the key under check is named by the wrapper in `Key::validate`.
    error::Message message = key_error(named, text);
    message.with("input", error::bytes_value(value));
    return std::unexpected(error::make_error(std::move(message), loc));
}

// A word, or else a Git boolean; a value that is neither fails over the
// boolean parser's error.
Result<void> word_or_boolean(const Key& named, std::string_view word, std::string_view text,
                             bool with_input, std::string_view value,
                             std::source_location loc = std::source_location::current()) {
    // The word is tried first, so it is accepted without asking the boolean parser, whose error
    // would otherwise become the cause.
    if (value == word) {
        return {};
    }
    auto boolean = config_value::Boolean::try_from(value);
    if (boolean) {
        return {};
    }
    error::Message message = key_error(named, text);
    // Without the input here, `Key::validate` still adds the value, unless a message further down
    // already holds it or the key is secret.
    if (with_input) {
        message.with("input", error::bytes_value(value));
    }
    return std::unexpected(raise_key_error(std::move(message), std::move(boolean.error()), loc));
}

Result<void> valid_utf8(std::string_view value, std::string_view text,
                        std::source_location loc = std::source_location::current()) {
    auto offset = bstr::first_invalid_utf8(value);
    if (!offset) {
        return {};
    }
    // Reports the position of the bad byte but not the value. Extra headers use this check and can
    // carry credentials, so the text must stay out of the error.
    return std::unexpected(error::raise_over(
        error::Message(std::string(text)).with_class(error::ErrorClass::validation()),
        error::TextError(fmt::format("invalid UTF-8 found at byte offset {}", *offset)), loc));
}

Result<void> compression_level(const Key& key, std::string_view value) {
    // Two kinds of failure are possible: text that is not an integer returns the integer parser's
    // error, and a number that the level parser refuses returns that parser's error.
    auto number = config_value::integer_from_value(value);
    if (!number) {
        return take_error(number);
    }
    return passes(parse_compression_level(key, std::optional<std::int64_t>(*number)));
}

} // namespace

Result<void> check_value(const Key& key, std::string_view value) {
    // There is no default case and each case returns. A new `KeyType` needs a case here, a name in
    // `key_type_name` and a higher `kKeyTypeCount`.
    switch (key.type()) {
    // These two types accept every value, so validation cannot fail for them.
    case KeyType::AnyValue:
    case KeyType::RoundTripEncodings:
        return {};
    case KeyType::Boolean:
        return passes(config_value::Boolean::try_from(value));
    case KeyType::UnsignedInteger:
        return passes(config_value::integer_to_usize(value));
    case KeyType::SignedInteger:
        return passes(config_value::integer_from_value(value));
    case KeyType::Abbreviation:
        return passes(parse_abbrev(value, 64));
    case KeyType::CompressionLevel:
        return compression_level(key, value);
    case KeyType::CheckStat:
        if (one_of(kCheckStatWords, value)) {
            return {};
        }
        return word_error(tree::Core::check_stat, "Invalid configuration value", value);
    case KeyType::Disambiguate:
        return passes(parse_disambiguate(value));
    case KeyType::ReflogMode:
        // The lambda runs at once and gives the reflog parser the form it takes, a boolean lookup
        // that may have failed. A text that is not a boolean is therefore handed over as an error
        // for the parser to judge, rather than ending the check here.
        return passes(parse_reflog_mode([&]() -> Result<std::optional<bool>> {
            auto boolean = config_value::Boolean::try_from(value);
            if (!boolean) {
                return take_error(boolean);
            }
            return boolean->value;
        }()));
    case KeyType::FormatVersion:
        // Same pattern as for the reflog mode: the integer, or the error from reading it, is
        // passed on, and the version parser has the final say.
        return passes(RepositoryFormatVersion::parse([&]() -> Result<std::optional<std::int64_t>> {
            auto number = config_value::integer_from_value(value);
            if (!number) {
                return take_error(number);
            }
            return *number;
        }()));
    case KeyType::SharedRepository:
        return passes(parse_shared_repository(value));
    case KeyType::SafeCrlf:
        // False leaves "input" out of this message, as for `AutoCrlf` below.
        return word_or_boolean(tree::Core::safecrlf, "warn", "Invalid configuration value", false,
                               value);
    case KeyType::AutoCrlf:
        return word_or_boolean(tree::Core::autocrlf, "input", "Invalid configuration value", false,
                               value);
    case KeyType::EndOfLine:
        // The value is decoded to text before the comparison, while the error below reports the
        // original bytes.
        if (one_of(kEndOfLineWords, bstr::to_lossy_utf8(value))) {
            return {};
        }
        return word_error(tree::Core::eol, "Invalid configuration value", value);
    case KeyType::ReferenceName:
        // An empty name passes only for keys that allow it; for other keys it goes through the
        // ordinary reference name check.
        if (value.empty() && key.allows_empty()) {
            return {};
        }
        return check_reference_name(value);
    case KeyType::ObjectFormat:
        return passes(parse_object_format(value));
    case KeyType::IndexFilePath:
        // Emptiness is the sole condition here; whether the path exists is not looked at.
        if (value.empty()) {
            return std::unexpected(
                error::Message("index file path must not be empty").into_validation_error());
        }
        return {};
    case KeyType::ReferenceNamespace:
        // Runs the full expansion just to learn whether it succeeds; the expanded namespace is
        // dropped.
        return passes(expand_refs_namespace(value));
    case KeyType::Utf8String:
        return valid_utf8(value, "String must be valid UTF-8");
    case KeyType::ExtraHeader:
        return valid_utf8(value, "HTTP header must be valid UTF-8");
    case KeyType::ProxyAuthMethod:
        if (one_of(kProxyAuthWords, value)) {
            return {};
        }
        return word_error(tree::Http::proxy_auth_method, "Invalid configuration value", value);
    case KeyType::FollowRedirects:
        // Unlike the two line-ending types, this one puts the value into its own message.
        // "initial" and "true" pass, while "sometimes" fails over the boolean parser's error.
        return word_or_boolean(
            tree::Http::follow_redirects, "initial",
            "The follow redirects value must be 'initial', or boolean true or false", true, value);
    case KeyType::HttpVersion:
        if (one_of(kHttpVersionWords, value)) {
            return {};
        }
        return word_error(tree::Http::version, "The HTTP version must be 'HTTP/2' or 'HTTP/1.1'",
                          value);
    case KeyType::SslVersion:
        if (one_of(kSslVersionWords, value)) {
            return {};
        }
        return word_error(tree::Http::ssl_version, "Invalid SSL version", value);
    }
    // Reached only when the type holds a number outside the enumerators, since each listed case
    // returns.
    error::panic("BUG: every key type has a check");
}

} // namespace zev::repository
