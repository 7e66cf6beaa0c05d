/*
 * Builds the errors that name a configuration key and turns failed or unfit lookups into them. A
 * message is first filled with the key, its environment variable and possibly the input, then
 * raised over the lower error, which stays in the chain as the cause. The two lookup adapters at
 * the end pass good and unset values through and use the same helpers for bad ones.
 */
#include "repository/key_error.hpp"

#include "error/chain.hpp"
#include "error/exn.hpp"
#include "repository/key.hpp"
#include "repository/tree.hpp"
#include "utils/parse_int.hpp"

namespace zev::repository {
namespace {

// The key error raised over the failed conversion of a negative number to
// an unsigned one ("number too small to fit in target type"), both at `loc`.
error::Error raise_key_error_over_negative(error::Message key_error, std::source_location loc) {
    // No conversion has really run; the underflow error is made here so that the chain still has a
    // cause that explains the failure.
    return error::raise_over(std::move(key_error),
                             utils::ParseIntegerError(utils::IntErrorKind::Underflow), loc);
}

} // namespace

error::Message key_error(const Key& key, std::string_view text) {
    error::Message message{std::string(text)};
    message.with_class(error::ErrorClass::validation())
        .with("key", error::string_value(key.logical_name()));
    // The variable is found through fallback links too, so a key can report one that is declared
    // on another key.
    if (auto variable = key.environment_override()) {
        return attach_environment_override(std::move(message), *variable);
    }
    return message;
}

error::Message key_error_with_input(const Key& key, std::string_view text, std::int64_t input) {
    error::Message message = key_error(key, text);
    // Stored as a number, not as bytes, so a search for the same value as text does not match it.
    message.with("input", error::Value(input));
    return message;
}

error::Message attach_environment_override(error::Message message, std::string_view variable) {
    message.with("environment_override", error::string_value(variable));
    return message;
}

error::Error raise_key_error(error::Message key_error, error::Error lower,
                             std::source_location loc) {
    return error::raise_over(std::move(key_error), std::move(lower), loc);
}

error::Message shared_repository_value_error(std::string_view value) {
    error::Message message =
        key_error(tree::Core::shared_repository, "Invalid configuration value");
    message.with("input", error::bytes_value(value));
    return message;
}

const error::Value* first_input_attribute(const error::Error& error) {
    error::ChainIter walk(error);
    // Returns the first match in chain order. The pointer is borrowed from the error, so it must
    // not be used after the error is gone.
    while (auto item = walk.next()) {
        const auto* message = dynamic_cast<const error::Message*>(&item->error());
        if (message == nullptr) {
            continue;
        }
        if (const error::Value* input = message->attribute("input")) {
            return input;
        }
    }
    return nullptr;
}

Result<std::optional<bool>> invalid_boolean(const Key& key, Result<std::optional<bool>> lookup,
                                            std::source_location loc) {
    if (!lookup) {
        return std::unexpected(
            raise_key_error(key_error(key, "Invalid boolean"), std::move(lookup.error()), loc));
    }
    // An unset key stays an empty optional, which leaves the choice of a default to the caller.
    return *lookup;
}

Result<std::optional<std::uint64_t>>
unsigned_from_integer(const Key& key, Result<std::optional<std::int64_t>> lookup,
                      std::source_location loc) {
    constexpr std::string_view kMessage = "Could not parse an unsigned integer";
    if (!lookup) {
        return std::unexpected(
            raise_key_error(key_error(key, kMessage), std::move(lookup.error()), loc));
    }
    if (!*lookup) {
        return std::nullopt;
    }
    // Must come before the cast below, which would turn -1 into 18446744073709551615. A lookup of
    // -5 instead fails with the input -5 over the underflow error, while 0 and 60 pass unchanged.
    if (**lookup < 0) {
        return std::unexpected(
            raise_key_error_over_negative(key_error_with_input(key, kMessage, **lookup), loc));
    }
    return static_cast<std::uint64_t>(**lookup);
}

} // namespace zev::repository
