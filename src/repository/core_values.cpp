/*
 * Turns raw `core` settings into typed values or into errors. The parsers that take a `Result`
 * receive an integer or boolean read that may have failed or found nothing: an unset key passes
 * through as no value, and a failure is usually wrapped in an error for the key. The others take
 * the text itself and try its accepted forms one after another, so the order of their tests
 * decides what an ambiguous text means.
 */
#include "repository/core_values.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "bstr/ascii.hpp"
#include "bstr/utf8.hpp"
#include "bstr/whitespace.hpp"
#include "config_value/boolean.hpp"
#include "config_value/integer.hpp"
#include "error/exn.hpp"
#include "error/result.hpp"
#include "error/value.hpp"
#include "repository/key_error.hpp"
#include "repository/tree.hpp"
#include "utils/parse_int.hpp"

namespace zev::repository {

namespace {

// The leading characters U+0009 to U+000D and U+0020.
std::string_view skip_c_space(std::string_view text) {
    while (!text.empty() &&
           (text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r'))) {
        text.remove_prefix(1);
    }
    return text;
}

// The default argument is evaluated where this is called, so the error carries the location of the
// failing check in `parse_abbrev` and not of this helper.
error::Error abbrev_error(std::string_view value, std::size_t hex_length,
                          std::source_location loc = std::source_location::current()) {
    return error::Message(fmt::format("Invalid value for 'core.abbrev' = '{}'. It must be between "
                                      "4 and {}",
                                      bstr::to_lossy_utf8(value), hex_length))
        .into_validation_error(loc);
}

} // namespace

Result<std::optional<RepositoryFormatVersion>>
RepositoryFormatVersion::parse(Result<std::optional<std::int64_t>> read) {
    const Key& key = tree::Core::repository_format_version;
    if (!read) {
        return std::unexpected(raise_key_error(key_error(key, "Invalid repository format version"),
                                               std::move(read.error())));
    }
    if (!*read) {
        return std::nullopt;
    }
    const std::int64_t number = **read;
    if (number == 0 || number == 1) {
        return RepositoryFormatVersion{static_cast<std::uint8_t>(number)};
    }
    error::Message message = key_error_with_input(
        key, "Unsupported repository format version; only versions 0 and 1 are supported", number);
    // A version of 2 gets the unsupported class, while -1 fails with the same text but without
    // that class.
    if (number > 1) {
        message.with_class(error::ErrorClass::unsupported());
    }
    return std::unexpected(error::make_error(std::move(message)));
}

Result<std::optional<ReflogMode>> parse_reflog_mode(Result<std::optional<bool>> read) {
    if (read) {
        if (!*read) {
            return std::nullopt;
        }
        return **read ? ReflogMode::Enabled : ReflogMode::Disabled;
    }
    // `input` points into the error held by `read`, so it has to be used before that error is
    // moved out below.
    const error::Value* input = first_input_attribute(read.error());
    const auto* bytes = input != nullptr ? std::get_if<error::BytesValue>(input) : nullptr;
    // An error that carries no input bytes goes back unchanged, as there is no text to compare
    // with "always".
    if (bytes == nullptr) {
        return take_error(read);
    }
    if (bstr::equals_ignoring_ascii_case(bytes->bytes, "always")) {
        return ReflogMode::Always;
    }
    return std::unexpected(
        raise_key_error(key_error(tree::Core::log_all_ref_updates, "Invalid configuration value"),
                        std::move(read.error())));
}

Result<std::optional<std::uint32_t>>
parse_compression_level(const Key& key, Result<std::optional<std::int64_t>> read) {
    if (!read) {
        return std::unexpected(
            raise_key_error(key_error(key, "Invalid compression level"), std::move(read.error())));
    }
    if (!*read) {
        return std::nullopt;
    }
    const std::int64_t number = **read;
    if (number == -1) {
        return 6U;
    }
    if (number >= 0 && number <= 9) {
        return static_cast<std::uint32_t>(number);
    }
    return std::unexpected(
        error::make_error(key_error_with_input(key, "Invalid compression level", number)));
}

Result<std::optional<std::size_t>> parse_abbrev(std::string_view value, std::size_t hex_length) {
    std::string_view trimmed = bstr::trim_whitespace(value);
    // Trimming serves only the tests for blank text and "auto"; the boolean and integer parsers
    // below get the untrimmed value.
    if (trimmed.empty()) {
        return std::unexpected(abbrev_error(value, hex_length));
    }
    if (bstr::equals_ignoring_ascii_case(trimmed, "auto")) {
        return std::nullopt;
    }
    // Only a false boolean ends here and gives unshortened ids, for example 40 digits for SHA-1. A
    // true one, like text that is no boolean, goes on to the integer parser.
    if (auto boolean = config_value::Boolean::try_from(value); boolean && !boolean->value) {
        return hex_length;
    }
    auto number = config_value::integer_to_usize(value);
    if (!number) {
        return std::unexpected(
            error::raise_over(abbrev_error(value, hex_length), std::move(number.error())));
    }
    // Both ends are included: with a `hex_length` of 40, 4 and 40 pass while 3 and 41 fail.
    if (*number < 4 || *number > hex_length) {
        return std::unexpected(abbrev_error(value, hex_length));
    }
    return *number;
}

Result<SharedRepositoryMode> parse_shared_repository(std::string_view value) {
    using Kind = SharedRepositoryMode::Kind;
    // The words are compared exactly, so "Group" matches none of them and goes on to the number
    // and boolean tests.
    if (value == "umask") {
        return SharedRepositoryMode{Kind::Umask};
    }
    if (value == "group") {
        return SharedRepositoryMode{Kind::Group};
    }
    if (value == "all" || value == "world" || value == "everybody") {
        return SharedRepositoryMode{Kind::Everybody};
    }
    const Key& key = tree::Core::shared_repository;
    // Numbers are tried before booleans, so "1" is read as an octal number and means `Group`, and
    // "2" means `Everybody`. Text that is not valid UTF-8 skips this attempt.
    if (bstr::is_valid_utf8(value)) {
        // After the blanks: one optional "+", then octal digits only.
        auto number = utils::parse_integer<std::uint32_t>(skip_c_space(value), 8);
        if (number) {
            switch (*number) {
            case 0:
                return SharedRepositoryMode{Kind::Umask};
            case 1:
                return SharedRepositoryMode{Kind::Group};
            case 2:
                return SharedRepositoryMode{Kind::Everybody};
            default:
                break;
            }
            // The owner must be able to read and write. "0770" has both bits and becomes 0660,
            // because the mask drops the execute bits, whereas "0440" lacks the write bit and is
            // an error, as is "3". A number refused here is not tried again as a boolean.
            if ((*number & 0600U) == 0600U) {
                return SharedRepositoryMode{Kind::Permissions, *number & 0666U};
            }
            return std::unexpected(error::make_error(shared_repository_value_error(value)));
        }
    }
    auto boolean = config_value::Boolean::try_from(value);
    if (!boolean) {
        return std::unexpected(raise_key_error(key_error(key, "Invalid configuration value"),
                                               std::move(boolean.error())));
    }
    return SharedRepositoryMode{boolean->value ? Kind::Group : Kind::Umask};
}

Result<std::optional<ObjectKindHint>> parse_disambiguate(std::string_view value) {
    static constexpr std::array<std::pair<std::string_view, ObjectKindHint>, 5> kWords = {{
        {"commit", ObjectKindHint::Commit},
        {"committish", ObjectKindHint::Committish},
        {"tree", ObjectKindHint::Tree},
        {"treeish", ObjectKindHint::Treeish},
        {"blob", ObjectKindHint::Blob},
    }};
    // The comparison is case-sensitive, so "Tree" falls through to the error, which carries the
    // text as its input.
    for (const auto& [word, hint] : kWords) {
        if (value == word) {
            return hint;
        }
    }
    if (value == "none") {
        return std::nullopt;
    }
    error::Message message = key_error(tree::Core::disambiguate, "Invalid configuration value");
    message.with("input", error::bytes_value(value));
    return std::unexpected(error::make_error(std::move(message)));
}

} // namespace zev::repository
