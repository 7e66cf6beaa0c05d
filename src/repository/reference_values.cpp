/*
 * Checks or converts the text of configuration values that name object formats and references,
 * turning failures into the repository's error type. The functions keep no state and differ in how
 * much context their errors carry.
 */
#include "repository/reference_values.hpp"

#include "bstr/ascii.hpp"
#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/panic.hpp"
#include "error/value.hpp"
#include "repository/key_error.hpp"
#include "repository/tree.hpp"
#include "validate/reference.hpp"

namespace zev::repository {

Result<hash::HashKind> parse_object_format(std::string_view value) {
    if (bstr::equals_ignoring_ascii_case(value, "sha1")) {
        return hash::HashKind::Sha1;
    }
    if (bstr::equals_ignoring_ascii_case(value, "sha256")) {
        return hash::HashKind::Sha256;
    }
    // The message holds the input but not the key; `read_first_stage` puts the key's name above
    // it.
    return std::unexpected(error::Message("Invalid configuration value")
                               .with("input", error::bytes_value(value))
                               .into_validation_error());
}

Result<void> check_reference_name(std::string_view value) {
    auto valid = validate::reference::validate(value, validate::ReferenceNameMode::Complete);
    if (!valid) {
        // The validator's error is passed on without a key or input added here.
        return std::unexpected(valid.error().raise().into_error());
    }
    return {};
}

Result<std::string> expand_refs_namespace(std::string_view value) {
    auto expanded = validate::expand_namespace(value);
    if (!expanded) {
        // The message gets the key and the input first, since it is then moved on top of the
        // validator's error, which stays as the cause.
        error::Message message =
            key_error(tree::MorvanelCore::refs_namespace, "Invalid reference namespace");
        message.with("input", error::bytes_value(value));
        return std::unexpected(
            validate::raise_namespace_error(expanded.error(), std::move(message)).into_error());
    }
    return std::move(*expanded);
}

} // namespace zev::repository
