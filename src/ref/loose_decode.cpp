/*
 * Turns the text of one loose reference file into a target. The first five bytes choose the path:
 * "ref: " leads to a symbolic name that must pass full-name validation, and other content must
 * open with a hex object id of the repository's hash kind. Errors from both paths carry the whole
 * input, so a caller can show what the file held.
 */
#include "ref/loose_decode.hpp"

#include <algorithm>

#include "error/exn.hpp"
#include "error/message.hpp"
#include "error/panic.hpp"
#include "utils/hex.hpp"
#include "validate/reference.hpp"

namespace zev::ref {

namespace {

using error::Message;

bool is_hex_digit(char c) {
    return utils::kHexLow[static_cast<unsigned char>(c)] != utils::kNotHex;
}

// What another reference storage backend leaves in "HEAD".
constexpr std::string_view kOtherBackendMarker = "refs/heads/.invalid";

Result<RefTarget> decode_symbolic(std::string_view content) {
    // The caller has matched "ref: ", so at least five bytes are there to drop.
    std::string_view rest = content.substr(5);
    // With nothing but spaces left the search gives npos; the clamp to the size then yields an
    // empty target, which goes on to validation.
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    // The length 3 is needed because the set itself begins with a NUL. Without a terminator the
    // target runs to the end.
    std::string_view target = rest.substr(0, rest.find_first_of(std::string_view("\0\n\r", 3)));
    auto valid = validate::reference::validate(target, validate::ReferenceNameMode::Complete);
    if (valid) {
        return RefTarget(std::string(target));
    }
    auto cause =
        target == kOtherBackendMarker
            ? error::Exn(Message("This reference uses an unsupported storage backend, such as "
                                 "reftable")
                             .with_class(error::ErrorClass::unsupported()))
            : valid.error().raise().raise(Message("Invalid symbolic reference target")
                                              .with("target", error::bytes_value(target)));
    return std::unexpected(
        std::move(cause)
            .raise(Message("Could not decode reference").with("input", error::bytes_value(content)))
            .into_error());
}

} // namespace

Result<RefTarget> decode_loose_reference(std::string_view content, hash::HashKind kind) {
    if (content.starts_with("ref: ")) {
        return decode_symbolic(content);
    }
    // An id must not run on into another hex digit. With 40 digits, 40 followed by LF passes, but
    // a 64-digit id is refused instead of being cut to its first 40.
    const std::size_t digits = hash::hex_length(kind);
    bool valid =
        content.size() >= digits &&
        std::all_of(content.begin(), content.begin() + static_cast<long>(digits), is_hex_digit) &&
        (content.size() == digits || !is_hex_digit(content[digits]));
    if (!valid) {
        return std::unexpected(error::make_error(Message("Reference content could not be parsed")
                                                     .with_class(error::ErrorClass::corruption())
                                                     .with("input", error::bytes_value(content))));
    }
    auto id = hash::ObjectId::from_hex(content.substr(0, digits));
    error::check_invariant(id.has_value(), "prior validation");
    return RefTarget(*id);
}

} // namespace zev::ref
