/*
 * Gives a declared key its names, its environment variable and its value check, all derived from
 * the static record and the section it points to. Validation hands the value to the check of the
 * key's type and wraps a failure in a message that names the key. Building an assignment runs that
 * validation first, then composes the full name and appends the value. The names depend on whether
 * the section has a parent, because a parent turns the section's own name into a subsection.
 */
#include "repository/key.hpp"

#include <array>

#include "error/chain.hpp"
#include "error/exn.hpp"
#include "error/panic.hpp"
#include "error/result.hpp"
#include "error/value.hpp"
#include "repository/key_check.hpp"
#include "repository/key_error.hpp"

namespace zev::repository {

namespace {

// Whether some message along the chain already reports `value` as "input",
// so that the wrapper need not repeat it.
bool chain_reports_input(const error::Error& cause, std::string_view value) {
    // Visits the errors of the chain and looks at the "input" attribute of those that are
    // messages; other error types are skipped because they carry no such attribute.
    error::ChainIter walk(cause);
    while (auto item = walk.next()) {
        const auto* message = dynamic_cast<const error::Message*>(&item->error());
        if (message == nullptr) {
            continue;
        }
        const error::Value* input = message->attribute("input");
        if (input == nullptr) {
            continue;
        }
        // Only a byte value can match. For the text "-5", a cause that stores the number -5 as an
        // integer does not count, so the wrapper still adds the text.
        const auto* bytes = std::get_if<error::BytesValue>(input);
        if (bytes != nullptr && bytes->bytes == value) {
            return true;
        }
    }
    return false;
}

// The default argument is evaluated at the call, so the reported location is the line in
// `Key::validate`, not one in here.
error::Error wrap_validation_error(const Key& key, std::string_view value, error::Error cause,
                                   std::source_location loc = std::source_location::current()) {
    error::Message message("Invalid configuration value");
    message.with("key", error::string_value(key.logical_name()));
    if (key.is_secret()) {
        // The checks of secret keys never put the value into their causes.
        message.with("input", error::bytes_value(kRedacted));
    } else if (!chain_reports_input(cause, value)) {
        // The cause is searched before it is moved into the raised error below, so this test has
        // to stay ahead of that call.
        message.with("input", error::bytes_value(value));
    }
    if (auto variable = key.environment_override()) {
        message = attach_environment_override(std::move(message), *variable);
    }
    return raise_key_error(std::move(message), std::move(cause), loc);
}

} // namespace

std::string_view key_type_name(KeyType type) {
    // Indexed by the enumerator's number, so the order must follow `KeyType`: `CompressionLevel`
    // has the number 5 and selects the sixth name. A surplus name fails to compile, but a
    // forgotten one leaves an empty string at the end.
    static constexpr std::array<std::string_view, kKeyTypeCount> kNames = {
        "any value",
        "boolean",
        "unsigned integer",
        "signed integer",
        "abbreviation",
        "compression level",
        "check-stat mode",
        "disambiguation kind",
        "reflog mode",
        "repository format version",
        "shared-repository mode",
        "safe-CRLF mode",
        "auto-CRLF mode",
        "end-of-line style",
        "round-trip encodings",
        "reference name",
        "object format",
        "index file path",
        "reference namespace",
        "UTF-8 string",
        "proxy authentication method",
        "follow-redirects mode",
        "extra header",
        "HTTP version",
        "SSL version",
    };
    return kNames[static_cast<std::size_t>(type)];
}

std::string_view Key::section_name() const {
    const Section& own = section();
    // For "morvanel.core.shallowFile" the key's section is "core" with the parent "morvanel", so
    // this gives "morvanel" and `subsection_name` gives "core".
    return own.parent() != nullptr ? own.parent()->name() : own.name();
}

std::optional<std::string_view> Key::subsection_name() const {
    const Section& own = section();
    if (own.parent() != nullptr) {
        return own.name();
    }
    return std::nullopt;
}

std::string Key::logical_name() const {
    const Section& own = section();
    std::string text;
    std::optional<std::string_view> placeholder;
    // A parent already supplies the subsection, so a placeholder is considered only for sections
    // without one. With the section "remote", the placeholder "name" and the key "url", the text
    // grows from "remote." to "remote.<name>." and ends as "remote.<name>.url".
    if (own.parent() != nullptr) {
        text.append(own.parent()->name());
        text.push_back('.');
    } else if (record_.subsection_requirement &&
               record_.subsection_requirement->kind == SubsectionRequirement::Kind::Parameter) {
        placeholder = record_.subsection_requirement->placeholder;
    }
    text.append(own.name());
    text.push_back('.');
    if (placeholder) {
        text.push_back('<');
        text.append(*placeholder);
        text.append(">.");
    }
    text.append(record_.name);
    return text;
}

std::optional<std::string_view> Key::environment_override() const {
    // Follows fallback links from key to key until one names a variable or a key has no link.
    // Fallback keys must not form a cycle, or the loop would not end, and a fallback link must
    // point to a key.
    const std::optional<KeyLink>* link = &record_.link;
    while (link->has_value()) {
        if ((*link)->kind == KeyLink::Kind::EnvironmentOverride) {
            return (*link)->variable;
        }
        link = &(*link)->fallback->link();
    }
    return std::nullopt;
}

std::string Key::debug_form() const {
    return error::quoted_string(logical_name());
}

Result<void> Key::validate(std::string_view value) const {
    auto checked = check_value(*this, value);
    if (!checked) {
        return std::unexpected(wrap_validation_error(*this, value, std::move(checked.error())));
    }
    return {};
}

std::string_view Key::default_value() const {
    // Callers that cannot be sure of a default should ask `default_text`, which reports its
    // absence instead of panicking.
    if (!record_.default_text) {
        error::panic("BUG: default value must be set");
    }
    return *record_.default_text;
}

std::string_view Key::required_environment_override() const {
    auto variable = environment_override();
    if (!variable) {
        error::panic("BUG: environment override must be set");
    }
    return *variable;
}

Result<std::string> Key::full_name(std::optional<std::string_view> subsection) const {
    // A key without a requirement takes either form. Otherwise a `Parameter` key needs a
    // subsection and a `Never` key refuses one; what counts is whether the argument is present,
    // not whether it is empty.
    if (record_.subsection_requirement) {
        const bool parameter =
            record_.subsection_requirement->kind == SubsectionRequirement::Kind::Parameter;
        if (parameter && !subsection) {
            return std::unexpected(
                error::Message(fmt::format("The key named '{}' cannot be used without subsections.",
                                           logical_name()))
                    .into_validation_error());
        }
        if (!parameter && subsection) {
            return std::unexpected(
                error::Message(
                    fmt::format("The key named '{}' cannot be used with non-static subsections.",
                                logical_name()))
                    .into_validation_error());
        }
    }
    const Section& own = section();
    std::string text;
    if (own.parent() != nullptr) {
        text.append(own.parent()->name());
        text.push_back('.');
    }
    text.append(own.name());
    text.push_back('.');
    // The caller's subsection goes in unchanged between section and key: "remote" and "url" with
    // "origin" give "remote.origin.url".
    if (subsection) {
        text.append(*subsection);
        text.push_back('.');
    }
    text.append(record_.name);
    return text;
}

Result<std::string> Key::assignment(std::string_view value,
                                    std::optional<std::string_view> subsection) const {
    // The value is checked before the name, so when both the value and the subsection are wrong,
    // the caller sees the value's error.
    if (auto checked = validate(value); !checked) {
        return take_error(checked);
    }
    auto name = full_name(subsection);
    if (!name) {
        return take_error(name);
    }
    name->push_back('=');
    name->append(value);
    return std::move(*name);
}

Result<std::string> Key::validated_assignment(std::string_view value) const {
    // Without a subsection, a key that requires one fails in `full_name`, even when its value is
    // valid.
    return assignment(value, std::nullopt);
}

Result<std::string> Key::validated_assignment_with_subsection(std::string_view value,
                                                              std::string_view subsection) const {
    return assignment(value, subsection);
}

} // namespace zev::repository
