/*
 * Checks reference names, expands a namespace into a ref prefix and words the errors. `validate`
 * stops at the first broken rule, so the order of its checks decides which error a name with
 * several faults gets. `expand_namespace` runs it first and relies on what it rules out. A failure
 * is a plain value until `raise` or `raise_namespace_error` turns it into an `Exn`.
 */
#include "validate/reference.hpp"

#include <array>

#include "error/class_marker.hpp"
#include "error/value.hpp"

namespace zev::validate {

namespace {

using Kind = ReferenceNameError::Kind;

// This table and `kTexts` are indexed by the numeric value of the kind, so both must follow the
// order of the enum and a new kind needs an entry in each.
constexpr std::array<std::string_view, 13> kNames = {
    "InvalidByte",   "StartsWithSlash", "RepeatedSlash", "RepeatedDot", "LockFileSuffix",
    "ReflogPortion", "Asterisk",        "StartsWithDot", "EndsWithDot", "EndsWithSlash",
    "Empty",         "SomeLowercase",   "Reserved",
};

constexpr std::array<std::string_view, 13> kTexts = {
    "Reference name contains invalid byte: ",
    "Reference name cannot start with a slash",
    "Reference name cannot contain repeated slashes",
    "Reference name cannot contain repeated dots",
    "Reference name cannot end with '.lock'",
    "Reference name cannot contain '@{'",
    "Reference name cannot contain '*'",
    "Reference name cannot start with a dot",
    "Reference name cannot end with a dot",
    "Reference name cannot end with a slash",
    "Reference name cannot be empty",
    "Standalone references must be all uppercased, like 'HEAD'",
    "Reference name is reserved and cannot be used: ",
};

// The parameter is unsigned so that bytes from 0x80 up do not compare as below 0x20; they pass,
// which lets UTF-8 names through. '*' is left out because it has an error kind of its own.
bool is_invalid_byte(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F ||
           std::string_view(" ~:?[\\^").find(static_cast<char>(byte)) != std::string_view::npos;
}

bool ends_with_lock(std::string_view component) {
    return component.ends_with(".lock");
}

std::expected<void, ReferenceNameError> fail(Kind kind) {
    return std::unexpected(ReferenceNameError(kind));
}

} // namespace

void ReferenceNameError::debug(error::Formatter& f) const {
    f.write(kNames[static_cast<std::size_t>(kind_)]);
    if (kind_ == Kind::InvalidByte) {
        f.write(" { byte: ");
    } else if (kind_ == Kind::Reserved) {
        f.write(" { name: ");
    } else {
        return;
    }
    error::write_quoted_bytes(f, bytes_);
    f.write(" }");
}

void ReferenceNameError::display(error::Formatter& f) const {
    f.write(kTexts[static_cast<std::size_t>(kind_)]);
    if (kind_ == Kind::InvalidByte || kind_ == Kind::Reserved) {
        error::write_quoted_bytes(f, bytes_);
    }
}

const error::ErrorObject* ReferenceNameError::source() const {
    return &error::ClassMarker::validation();
}

// Raises a copy, so the error stays usable by the caller afterwards.
error::Exn ReferenceNameError::raise(std::source_location location) const {
    return error::Exn(ReferenceNameError(*this), location);
}

namespace reference {

// The checks at the edges of the name are split around the loop, which shows in the result: "/" is
// `EndsWithSlash` rather than `StartsWithSlash`, and ".." is `RepeatedDot` because the leading dot
// is judged only after the loop.
std::expected<void, ReferenceNameError> validate(std::string_view name, ReferenceNameMode mode) {
    if (name.empty()) {
        return fail(Kind::Empty);
    }
    if (name.back() == '/') {
        return fail(Kind::EndsWithSlash);
    }
    if (name.front() == '/') {
        return fail(Kind::StartsWithSlash);
    }
    // Start of the component being visited; in a name without "/" the last
    // component is taken from the second byte, so ".lock" is a leading dot.
    std::size_t component_start = 0;
    bool has_slash = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const char previous = i == 0 ? '\0' : name[i - 1];
        if (is_invalid_byte(static_cast<unsigned char>(c))) {
            return std::unexpected(ReferenceNameError::invalid_byte(c));
        }
        if (c == '*') {
            return fail(Kind::Asterisk);
        }
        // Only the pair is refused: "a{b" and "a@b" both pass.
        if (c == '{' && previous == '@') {
            return fail(Kind::ReflogPortion);
        }
        if (c == '.' && previous == '.') {
            return fail(Kind::RepeatedDot);
        }
        if (c == '.' && previous == '/') {
            return fail(Kind::StartsWithDot);
        }
        if (c == '/' && previous == '/') {
            return fail(Kind::RepeatedSlash);
        }
        if (c == '/') {
            // A slash closes a component, so the suffix is tested on each one: "a.lock/b" fails at
            // index 6, where the component is "a.lock".
            if (ends_with_lock(name.substr(component_start, i - component_start))) {
                return fail(Kind::LockFileSuffix);
            }
            component_start = i + 1;
            has_slash = true;
        }
        if (i + 1 == name.size()) {
            // Without a slash "a.lock" is tested as ".lock" and fails, while ".lock" is tested as
            // "lock", passes here and is reported as `StartsWithDot` below. For a name of one byte
            // the start equals the size, which substr accepts and answers with an empty view.
            std::size_t last_start = has_slash ? component_start : 1;
            if (ends_with_lock(name.substr(last_start))) {
                return fail(Kind::LockFileSuffix);
            }
        }
    }
    if (name.front() == '.') {
        return fail(Kind::StartsWithDot);
    }
    // Only the end of the whole name is judged, so "a./b" passes.
    if (name.back() == '.') {
        return fail(Kind::EndsWithDot);
    }
    // Only the whole name "@" is reserved; "a/@" passes. The test must precede the uppercase rule,
    // which would otherwise report "@" as `SomeLowercase` in complete mode.
    if (name == "@") {
        return std::unexpected(ReferenceNameError::reserved(name));
    }
    // Names without a slash may then hold just A to Z and '_': "FETCH_HEAD" passes, while "main"
    // and also "HEAD2" give `SomeLowercase`. In partial mode "main" is accepted.
    if (mode == ReferenceNameMode::Complete && !has_slash) {
        for (char c : name) {
            if (!(c >= 'A' && c <= 'Z') && c != '_') {
                return fail(Kind::SomeLowercase);
            }
        }
    }
    return {};
}

} // namespace reference

// Each component gets its own prefix: "a/b" becomes "refs/namespaces/a/refs/namespaces/b/". The
// result ends in a slash, so a reference name can be appended directly.
std::expected<std::string, ReferenceNameError> expand_namespace(std::string_view name_space) {
    if (auto valid = reference::validate(name_space, ReferenceNameMode::Partial); !valid) {
        return std::unexpected(valid.error());
    }
    std::string out;
    std::size_t start = 0;
    // Validation has ruled out empty components and a trailing slash, so each round finds at least
    // one byte and the loop ends through the break after the last component.
    while (start <= name_space.size()) {
        std::size_t slash = name_space.find('/', start);
        std::size_t end = slash == std::string_view::npos ? name_space.size() : slash;
        out += "refs/namespaces/";
        out += name_space.substr(start, end - start);
        out += '/';
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return out;
}

// Both layers carry the same caller location: the name error is raised first, then the message
// over it.
error::Exn raise_namespace_error(const ReferenceNameError& error, error::Message message,
                                 std::source_location location) {
    return error.raise(location).raise(std::move(message), location);
}

} // namespace zev::validate
